#pragma once
// Turning a session or engine result into the call's answer.

#include <expected>
#include <utility>

#include "error_mapping.hpp"
#include "invocation.hpp"
#include "replies.hpp"

namespace vellum::commands {

// The converted reply, or the mapped CommandError.
template <class T, class Convert>
Answer answer_session(std::expected<T, session::SessionError> result, Convert convert) {
  if (!result) return reject(command_error_from_session_error(std::move(result.error())));
  return answer_with(convert(std::move(*result)));
}

inline Answer answer_doc_info(std::expected<session::DocInfo, session::SessionError> result) {
  return answer_session(std::move(result), [](const session::DocInfo& info) { return doc_info_reply(info); });
}

template <class T, class Convert>
Answer answer_engine(std::expected<T, engine::EngineError> result, Convert convert) {
  if (!result) return reject(command_error_from_engine_error(result.error()));
  return answer_with(convert(std::move(*result)));
}

}  // namespace vellum::commands
