#pragma once
// What one command body sees of its call, and the mechanical parts every body shares: binding
// the JSON arguments in order (the first failure ends the call) and writing the answer.

#include <nlohmann/json.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "vellum/commands/app_context.hpp"
#include "vellum/records/arguments.hpp"
#include "vellum/records/command_error.hpp"

namespace vellum::commands {

struct Invocation {
  std::string_view command;
  const nlohmann::json& args;  // the parsed arguments; anything but an object holds no argument
  const Call& call;
  AppContext& app;

  session::SessionState& state() const { return *app.state; }
};

// The rejection text of a JSON parameter, or nothing when it binds.
template <class T>
std::expected<T, std::string> bind_json_argument(const Invocation& in, std::string_view key) {
  if (!in.args.is_object()) {
    return std::unexpected(records::argument_error_text(
        in.command, key, "the arguments are not a JSON object of named values"));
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

namespace detail {

template <class Tuple, class... Keys, std::size_t... I>
std::optional<std::string> bind_all(const Invocation& in, Tuple& slots, const std::tuple<Keys...>& keys,
                                    std::index_sequence<I...>) {
  std::optional<std::string> failure;
  auto bind_one = [&](auto& slot, std::string_view key) {
    if (failure) return;
    using T = typename std::remove_reference_t<decltype(slot)>::value_type;
    auto bound = bind_json_argument<T>(in, key);
    if (bound) {
      slot.emplace(std::move(*bound));
    } else {
      failure = std::move(bound.error());
    }
  };
  (bind_one(std::get<I>(slots), std::get<I>(keys)), ...);
  return failure;
}

}  // namespace detail

// Binds the JSON arguments T... under keys, in order, and calls body with them; the first
// argument that cannot be bound rejects the call and body does not run.
template <class... T, class Body>
Answer with_arguments(const Invocation& in, std::array<std::string_view, sizeof...(T)> keys, Body&& body) {
  std::tuple<std::optional<T>...> slots;
  const auto key_tuple = std::apply([](auto... k) { return std::tuple(k...); }, keys);
  if (auto failure = detail::bind_all(in, slots, key_tuple, std::index_sequence_for<T...>{})) {
    return reject_text(*failure);
  }
  return std::apply([&](auto&... slot) { return body(std::move(*slot)...); }, slots);
}

}  // namespace vellum::commands
