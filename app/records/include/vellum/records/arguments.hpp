#pragma once
// Binding one named argument of a command call, and the texts of calls that cannot be bound.
//
// Every rejection before a command body runs uses one format:
//   unknown command   "command {command} not found"
//   missing key       "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
//   unreadable value  "invalid args `{key}` for command `{command}`: {reader's text}"
//   no shared state   "state not managed for field `{key}` on command `{command}`"

#include "vellum/records/codec.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vellum::records {

// The deepest nesting of arrays and objects a call's text may have. Deeper text is refused before
// it becomes parsed values, whose printing and copying recurse once per level.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Checks the text of one call, {"cmd": NAME, "args": {...}}, before it is parsed: the rejection
// of text that nests deeper than kMaxJsonDepth or holds a number beyond the range of a double,
// nothing for any other text (a syntax error is the parser's to report). The check itself never
// recurses. Under args, with the command named before them, the rejection is the argument error
// of the key: "invalid args `handle` for command `save_document`: number `1e400` is out of range",
// "invalid args `mode` for command `plan_split_cmd`: the JSON nests deeper than 512 levels";
// elsewhere "invalid JSON: number `1e400` is out of range" and "invalid JSON: the JSON nests
// deeper than 512 levels".
std::optional<std::string> call_text_problem(std::string_view text);
// The same check for the text of a command's arguments alone.
std::optional<std::string> arguments_text_problem(std::string_view command, std::string_view args_text);
// The same check for any JSON text, its finding as it stands: "the JSON nests deeper than 512
// levels", "number `1e400` is out of range".
std::optional<std::string> json_text_problem(std::string_view text);

std::string unknown_command_text(std::string_view command);
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command, std::string_view key);

// The member `key` of the arguments object; nullptr when it is absent or `args` is no object.
const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view key);

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

// Reads argument `key` of `command` as T (any type read_json<T> supports). An absent key is an
// error unless T is optional (absent and null both mean none). The error is the full rejection text.
template <class T>
std::expected<T, std::string> bind_argument(const nlohmann::json& args, std::string_view command,
                                            std::string_view key) {
  const nlohmann::json* value = find_argument(args, key);
  if (value == nullptr) {
    if constexpr (detail::kIsOptional<T>) {
      return T{};
    } else {
      return std::unexpected(argument_error_text(command, key, missing_key_reason(command, key)));
    }
  }
  std::expected<T, ReadError> read = read_json<T>(*value);
  if (!read) return std::unexpected(argument_error_text(command, key, read.error().message()));
  return std::move(*read);
}

}  // namespace vellum::records
