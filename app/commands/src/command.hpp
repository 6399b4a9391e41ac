#pragma once
// One command of the table: its name, where it runs, its named arguments with their types, its
// reply type, and the wrapper that binds the arguments, runs the body and writes the answer.
//
// A body is a function of the call (or of the session alone) and of its arguments in order. It
// answers its reply: a value, nothing (the reply null), or a std::expected of either whose error
// is the session's, the engine's or a CommandError. The family lists it with the key of each
// argument; a session operation whose parameters are the command's arguments is a body itself:
//   command<&session::session_undo>("undo_cmd", {"handle"})
//   auto search_cmd(const Invocation& in, records::SearchRequest request) { ... }
//   command<&search_cmd>("search_document_cmd", {"request"})
// The argument types are those read_json reads, the reply types those write_json writes (their
// record descriptions); the page's declarations are written from these entries too
// (tools/web_api.cpp), so a new command needs nothing more on either side.
//
// A pure edit of the document layer (one function of the model and its arguments) is bound with
// edit<> instead: the command takes the handle and the function's arguments, and runs the
// function through the session's edit sequence (session::edit_with), answering the DocInfo of
// the new handle. A check given second runs on the first argument before the document is
// touched, and the function gets what it answers:
//   edit<&doc::doc_rotate_page>("rotate_page_cmd", {"handle", "pageIndex", "deltaDegrees"})
//   edit<&doc::doc_delete_pages, &services::check_page_selection>("delete_pages_cmd", {"handle", "pageIndices"})

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error_mapping.hpp"
#include "invocation.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/records/wire_type.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::commands {

enum class Runs {
  Inline,      // inside the call, on the thread that delivers it
  MainLoop,    // inside the call, but the shell must deliver it on its main loop (windows)
  Background,  // as a task of the background runner; the call is taken at once
};

inline constexpr std::size_t kMaxArguments = 4;

struct CommandEntry {
  std::string_view name;
  Runs runs = Runs::Inline;
  Answer (*run)(const Invocation&) = nullptr;
  // The session is its first parameter: without one the call is refused before any argument
  // is read.
  bool takes_state = true;
  std::size_t arity = 0;
  std::array<std::string_view, kMaxArguments> keys{};
  std::array<const records::WireType& (*)(), kMaxArguments> argument_types{};
  const records::WireType& (*reply_type)() = nullptr;

  constexpr std::span<const std::string_view> argument_keys() const { return {keys.data(), arity}; }

  constexpr CommandEntry on_main_loop() const { return with_runs(Runs::MainLoop); }
  constexpr CommandEntry in_background() const { return with_runs(Runs::Background); }
  constexpr CommandEntry without_state() const {
    CommandEntry copy = *this;
    copy.takes_state = false;
    return copy;
  }

 private:
  constexpr CommandEntry with_runs(Runs where) const {
    CommandEntry copy = *this;
    copy.runs = where;
    return copy;
  }
};

// A lower result's value converted, its error kept.
template <class T, class E, class Convert>
auto transformed(std::expected<T, E> result, Convert convert) -> std::expected<std::invoke_result_t<Convert, T>, E> {
  if (!result) return std::unexpected(std::move(result.error()));
  return convert(std::move(*result));
}

namespace detail {

inline records::CommandError command_error_of(session::SessionError error) {
  return command_error_from_session_error(std::move(error));
}
inline records::CommandError command_error_of(const engine::EngineError& error) {
  return command_error_from_engine_error(error);
}
inline records::CommandError command_error_of(records::CommandError error) { return error; }

template <class R>
struct ReplyOf {
  using type = R;
  static constexpr bool kExpected = false;
};
template <class T, class E>
struct ReplyOf<std::expected<T, E>> {
  using type = T;
  static constexpr bool kExpected = true;
};

template <class R, class... A>
struct BodyTraits {
  using Reply = typename ReplyOf<R>::type;
  using Arguments = std::tuple<std::decay_t<A>...>;
};

template <class Body>
struct BodyOf;
template <class R, class... A>
struct BodyOf<R (*)(const Invocation&, A...)> : BodyTraits<R, A...> {
  static R call(R (*body)(const Invocation&, A...), const Invocation& in, std::decay_t<A>&&... args) {
    return body(in, std::move(args)...);
  }
};
template <class R, class... A>
struct BodyOf<R (*)(session::SessionState&, A...)> : BodyTraits<R, A...> {
  static R call(R (*body)(session::SessionState&, A...), const Invocation& in, std::decay_t<A>&&... args) {
    return body(in.state(), std::move(args)...);
  }
};

template <class R>
Answer answer_of(R result) {
  if constexpr (ReplyOf<R>::kExpected) {
    if (!result) return reject(command_error_of(std::move(result.error())));
    if constexpr (std::is_void_v<typename R::value_type>) {
      return answer_null();
    } else {
      return answer_with(*result);
    }
  } else {
    return answer_with(result);
  }
}

template <class T>
void bind_slot(const Invocation& in, std::string_view key, std::optional<T>& slot,
               std::optional<std::string>& failure) {
  if (failure) return;
  auto bound = bind_json_argument<T>(in, key);
  if (bound) {
    slot.emplace(std::move(*bound));
  } else {
    failure = std::move(bound.error());
  }
}

// Binds every argument in order (the first that cannot be bound rejects the call, and the body
// does not run), then runs the body and writes its reply.
template <auto Body, class... A, std::size_t... I>
Answer bind_and_run(const Invocation& in, std::tuple<A...>*, std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> slots;
  std::optional<std::string> failure;
  (bind_slot(in, in.keys[I], std::get<I>(slots), failure), ...);
  if (failure) return reject_text(*failure);
  using Traits = BodyOf<decltype(Body)>;
  if constexpr (std::is_void_v<decltype(Traits::call(Body, in, std::move(*std::get<I>(slots))...))>) {
    Traits::call(Body, in, std::move(*std::get<I>(slots))...);
    return answer_null();
  } else {
    return answer_of(Traits::call(Body, in, std::move(*std::get<I>(slots))...));
  }
}

template <auto Body>
Answer run_body(const Invocation& in) {
  using Arguments = typename BodyOf<decltype(Body)>::Arguments;
  return bind_and_run<Body>(in, static_cast<Arguments*>(nullptr),
                            std::make_index_sequence<std::tuple_size_v<Arguments>>{});
}

template <class... A, std::size_t... I>
constexpr void set_argument_types(CommandEntry& entry, std::tuple<A...>*, std::index_sequence<I...>) {
  ((entry.argument_types[I] = &records::argument_wire_type<A>), ...);
}

template <auto Body>
constexpr CommandEntry make_command(std::string_view name, std::span<const std::string_view> keys) {
  using Traits = BodyOf<decltype(Body)>;
  using Arguments = typename Traits::Arguments;
  constexpr std::size_t arity = std::tuple_size_v<Arguments>;
  static_assert(arity <= kMaxArguments, "a command with more arguments takes one request record");
  // Checked while the table is built: a compile error, not a run-time one.
  if (keys.size() != arity) throw "a command names one key per argument of its body";
  CommandEntry entry;
  entry.name = name;
  entry.run = &run_body<Body>;
  entry.arity = arity;
  for (std::size_t i = 0; i < arity; ++i) entry.keys[i] = keys[i];
  set_argument_types(entry, static_cast<Arguments*>(nullptr), std::make_index_sequence<arity>{});
  if constexpr (std::is_void_v<typename Traits::Reply>) {
    entry.reply_type = &records::null_wire_type;
  } else {
    entry.reply_type = &records::reply_wire_type<typename Traits::Reply>;
  }
  return entry;
}

// An edit operation's parameter as the command reads it: a span of values travels as a list.
template <class T>
struct EditArgument {
  using type = std::decay_t<T>;
};
template <class T>
struct EditArgument<std::span<const T>> {
  using type = std::vector<T>;
};
template <class T>
using EditArgumentOf = typename EditArgument<T>::type;

using EditAnswer = std::expected<session::DocInfo, session::SessionError>;

// The body of edit<Operation, Check>: the handle, then the operation's arguments.
template <auto Operation, auto Check, class Signature>
struct EditBody;
template <auto Operation, auto Check, class R, class... P>
struct EditBody<Operation, Check, R (*)(doc::DocModel&, P...)> {
  static EditAnswer run(session::SessionState& state, session::Handle handle, EditArgumentOf<P>... args) {
    if constexpr (std::is_null_pointer_v<decltype(Check)>) {
      return session::edit_with<Operation>(state, handle, args...);
    } else {
      return checked(state, handle, std::move(args)...);
    }
  }

 private:
  template <class First, class... Rest>
  static EditAnswer checked(session::SessionState& state, session::Handle handle, First first, Rest... rest) {
    auto passed = Check(std::move(first));
    if (!passed) return std::unexpected(std::move(passed.error()));
    return session::edit_with<Operation>(state, handle, *passed, rest...);
  }
};

}  // namespace detail

// The table entry of a body and its argument keys (see the top of this file).
template <auto Body, std::size_t N>
constexpr CommandEntry command(std::string_view name, const std::string_view (&keys)[N]) {
  return detail::make_command<Body>(name, keys);
}
template <auto Body>
constexpr CommandEntry command(std::string_view name) {
  return detail::make_command<Body>(name, {});
}

// The table entry of a pure edit of the document layer, with an optional check of its first
// argument (see the top of this file). The keys name the handle, then each argument.
template <auto Operation, auto Check = nullptr, std::size_t N>
constexpr CommandEntry edit(std::string_view name, const std::string_view (&keys)[N]) {
  return detail::make_command<&detail::EditBody<Operation, Check, decltype(Operation)>::run>(name, keys);
}

}  // namespace vellum::commands
