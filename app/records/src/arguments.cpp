#include "vellum/records/arguments.hpp"

#include <nlohmann/json.hpp>

#include "vellum/util/numbers.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vellum::records {
namespace {

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Walks the text as a stream of events (the parser's own loop, no recursion), keeping the keys
// from the top to the current value, and stops at the first level too deep or number too large.
class TextCheck {
 public:
  using Json = nlohmann::json;

  std::optional<std::string> problem;  // "number `1e400` is out of range", ...
  std::vector<std::string> keys;       // where it was met: one per open container ("" in an array)
  std::optional<std::string> command;  // the string under the top-level key "cmd", when seen first

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t& text) {
    if (path_.size() == 1 && path_[0] == "cmd") command = text;
    return true;
  }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool key(Json::string_t& name) {
    path_.back() = name;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) {
    // 406: a number that overflows a double. Other errors are syntax, reported by the parser.
    if (error.id == 406) stop(join({"number `", token, "` is out of range"}));
    return false;
  }

 private:
  bool open() {
    if (path_.size() >= kMaxJsonDepth)
      return stop("the JSON nests deeper than " + util::format_uint(kMaxJsonDepth) + " levels");
    path_.emplace_back();
    return true;
  }
  bool close() {
    path_.pop_back();
    return true;
  }
  bool stop(std::string text) {
    problem = std::move(text);
    keys = path_;
    return false;
  }

  std::vector<std::string> path_;
};

TextCheck check_text(std::string_view text) {
  TextCheck check;
  nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true, false);
  return check;
}

}  // namespace

std::optional<std::string> call_text_problem(std::string_view text) {
  TextCheck check = check_text(text);
  if (!check.problem) return std::nullopt;
  if (check.command && check.keys.size() >= 2 && check.keys[0] == "args" && !check.keys[1].empty())
    return argument_error_text(*check.command, check.keys[1], *check.problem);
  return "invalid JSON: " + *check.problem;
}

std::optional<std::string> arguments_text_problem(std::string_view command, std::string_view args_text) {
  TextCheck check = check_text(args_text);
  if (!check.problem) return std::nullopt;
  if (!check.keys.empty() && !check.keys[0].empty()) return argument_error_text(command, check.keys[0], *check.problem);
  return join({"invalid args for command `", command, "`: ", *check.problem});
}

std::optional<std::string> json_text_problem(std::string_view text) { return check_text(text).problem; }

std::string unknown_command_text(std::string_view command) { return join({"command ", command, " not found"}); }

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
  return join({"invalid args `", key, "` for command `", command, "`: ", reason});
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return join({"command ", command, " missing required key ", key});
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
  return join({"state not managed for field `", key, "` on command `", command, "`"});
}

const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto& object = args.get_ref<const nlohmann::json::object_t&>();
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace vellum::records
