#include "serve.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vellum/records/arguments.hpp"

namespace vellum::driver {

namespace {

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string error_line(const std::string& text) { return "{\"err\":" + json_string(text) + "}"; }

// "{" or, for a call with an id, "{"id":ID," : the start of each of its lines.
std::string line_start(const std::optional<std::string>& id) { return id ? "{\"id\":" + *id + "," : "{"; }

class PrintingChannel final : public commands::ChannelSink {
 public:
  PrintingChannel(EventSink events, std::optional<std::string> id) : events_(std::move(events)), id_(std::move(id)) {}
  void send(std::string json_message) override {
    // A message that is not JSON is passed on as text rather than breaking the line format.
    auto parsed = nlohmann::json::parse(json_message, nullptr, false);
    if (events_)
      events_(line_start(id_) + "\"event\":" + (parsed.is_discarded() ? json_string(json_message) : json_message) +
              "}");
  }

 private:
  EventSink events_;
  std::optional<std::string> id_;
};

// Made in the answer's own buffer: an open reply lists every page, close to a megabyte for a
// long document, and is not copied to put its few bytes of frame around it.
std::string answer_line(const std::optional<std::string>& id, commands::Answer answer) {
  std::string line = std::move(answer.json);
  line.insert(0, line_start(id) + (answer.ok ? "\"ok\":" : "\"err\":"));
  line.push_back('}');
  return line;
}

// Waits for the one answer of a call, from whichever thread gives it.
class PendingAnswer {
 public:
  void set(commands::Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    ready_.notify_all();
  }
  commands::Answer wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return answer_.has_value(); });
    return std::move(*answer_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<commands::Answer> answer_;
};

std::string serve_parsed(commands::CommandHandler& handler, const std::string& line, const EventSink& events,
                         const EventSink& answers) {
  // Checked first: the parsed values of deeper text would recurse when printed or copied.
  if (auto problem = records::call_text_problem(line)) return error_line(*problem);
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& error) {
    return error_line(std::string("invalid JSON: ") + error.what());
  }
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    return error_line("a call is an object {\"cmd\": NAME, \"args\": {...}}");
  }
  commands::Call call;
  call.command = request["cmd"].get_ref<const std::string&>();
  call.args_json = request.contains("args")
                       ? request["args"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                       : std::string("{}");
  std::optional<std::string> id;
  if (request.contains("id")) id = request["id"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  call.open_channel = [events, id](std::uint64_t) -> std::shared_ptr<commands::ChannelSink> {
    return std::make_shared<PrintingChannel>(events, id);
  };
  const std::string command = call.command;
  if (id && answers) {
    auto respond = [answers, id](commands::Answer answer) { answers(answer_line(id, std::move(answer))); };
    if (!handler.handle(std::move(call), respond))
      return line_start(id) + error_line(records::unknown_command_text(command)).substr(1);
    return {};
  }
  auto pending = std::make_shared<PendingAnswer>();
  if (!handler.handle(std::move(call), [pending](commands::Answer answer) { pending->set(std::move(answer)); })) {
    return error_line(records::unknown_command_text(command));
  }
  return answer_line(id, pending->wait());
}

}  // namespace

std::string serve_line(commands::CommandHandler& handler, const std::string& line, const EventSink& events,
                       const EventSink& answers) {
  try {
    return serve_parsed(handler, line, events, answers);
  } catch (const std::exception& error) {
    return error_line(std::string("internal error: ") + error.what());
  }
}

}  // namespace vellum::driver
