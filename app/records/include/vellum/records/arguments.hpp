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
