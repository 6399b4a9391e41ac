#pragma once
// What one command body sees of its call, binding one named argument, and writing the answer.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vellum/commands/app_context.hpp"
#include "vellum/records/arguments.hpp"
#include "vellum/records/codec.hpp"
#include "vellum/records/command_error.hpp"

namespace vellum::engine {
class PdfEngine;
}  // namespace vellum::engine

namespace vellum::commands {

struct Invocation {
  std::string_view command;
  std::span<const std::string_view> keys;  // the command's argument keys, in binding order
  const nlohmann::json& args;              // the parsed arguments; anything but an object holds no argument
  const Call& call;
  AppContext& app;

  session::SessionState& state() const { return *app.state; }
  const engine::PdfEngine& engine() const;
};

bool is_argument_object(const nlohmann::json& args);

// The rejection text of a JSON parameter, or nothing when it binds.
template <class T>
std::expected<T, std::string> bind_json_argument(const Invocation& in, std::string_view key) {
  if (!is_argument_object(in.args)) {
    return std::unexpected(
        records::argument_error_text(in.command, key, "the arguments are not a JSON object of named values"));
  }
  return records::bind_argument<T>(in.args, in.command, key);
}

// A JSON string holding text (made valid UTF-8).
std::string json_string_text(std::string_view text);

inline Answer reject_text(std::string_view text) { return Answer{false, json_string_text(text)}; }
Answer reject(const records::CommandError& error);

template <class T>
Answer answer_with(const T& reply) {
  return Answer{true, records::to_json_text(reply)};
}
inline Answer answer_null() { return Answer{true, "null"}; }

}  // namespace vellum::commands
