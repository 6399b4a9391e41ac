// vellumcraft-dispatch: the application's command table, session and engine without a window.
//
// Reads one JSON object per line from standard input, {"cmd": NAME, "args": {...}}, hands it to
// the same dispatcher the application uses and prints one line per call: {"ok": REPLY} or
// {"err": ERROR}. Messages a command sends on a channel come first, as {"event": MESSAGE}.
// A line that is not such an object answers {"err": "..."} and the next line is read. Windows
// do not exist here: the window commands answer null and close nothing.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vellum/commands/app_context.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/records/arguments.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/fatal.hpp"

namespace {

using namespace vellum;

std::mutex output_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct NoWindows final : commands::WindowHost {
  void destroy_calling_window() override {}
  void destroy_window(const std::string&) override {}
};

// One thread per task; all are joined before the driver ends.
class ThreadRunner final : public commands::BackgroundRunner {
 public:
  ~ThreadRunner() override {
    for (auto& thread : threads_) thread.join();
  }
  void run(std::function<void()> work) override { threads_.emplace_back(std::move(work)); }

 private:
  std::vector<std::thread> threads_;
};

struct PrintingChannel final : commands::ChannelSink {
  void send(std::string json_message) override {
    // A message that is not JSON is passed on as text rather than breaking the line format.
    auto parsed = nlohmann::json::parse(json_message, nullptr, false);
    print_line("{\"event\":" + (parsed.is_discarded() ? json_string(json_message) : json_message) + "}");
  }
};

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

std::string serve_line(commands::CommandHandler& handler, const std::string& line) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(line);
  } catch (const nlohmann::json::parse_error& error) {
    return "{\"err\":" + json_string(std::string("invalid JSON: ") + error.what()) + "}";
  }
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    return "{\"err\":" + json_string("a call is an object {\"cmd\": NAME, \"args\": {...}}") + "}";
  }
  commands::Call call;
  call.command = request["cmd"].get_ref<const std::string&>();
  call.args_json = request.contains("args") ? request["args"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                            : std::string("{}");
  call.open_channel = [](std::uint64_t) -> std::shared_ptr<commands::ChannelSink> {
    return std::make_shared<PrintingChannel>();
  };
  auto pending = std::make_shared<PendingAnswer>();
  const std::string command = call.command;
  if (!handler.handle(std::move(call), [pending](commands::Answer answer) { pending->set(std::move(answer)); })) {
    return "{\"err\":" + json_string(records::unknown_command_text(command)) + "}";
  }
  const commands::Answer answer = pending->wait();
  return std::string(answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}";
}

}  // namespace

int main() {
  try {
    auto engine = engine::spawn_engine_thread(engine::locate_pdfium_folder());
    if (!engine) {
      std::fprintf(stderr, "vellumcraft-dispatch: %s\n", engine.error().message().c_str());
      return 1;
    }
    auto state = std::make_shared<session::SessionState>(std::make_shared<engine::EngineHandle>(std::move(*engine)));
    NoWindows windows;
    ThreadRunner background;
    auto handler = commands::make_command_handler(commands::AppContext{state, windows, background});

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      print_line(serve_line(*handler, line));
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vellumcraft-dispatch: %s\n", error.what());
    return 1;
  }
}
