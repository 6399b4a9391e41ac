/*
 * Builds the session's errors and words them for display. The factories go through with_text,
 * which sets kind and text, and add the handle or the system's error code where there is one;
 * message() later chooses by kind which of these to show. Errors of the lower layers pass through
 * lift_error, except those of crypt, which are sorted here so that an encrypted file becomes a
 * request for a password.
 */
#include "vellum/session/error.hpp"

#include <utility>

#include "vellum/crypt/error.hpp"
#include "vellum/doc/error.hpp"
#include "vellum/doc/pages_error.hpp"
#include "vellum/engine/error.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::session {

namespace {
SessionError with_text(SessionError::Kind kind, std::string text) {
  SessionError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}
}  // namespace

SessionError SessionError::engine(std::string text) { return with_text(Kind::Engine, std::move(text)); }
SessionError SessionError::doc(std::string text) { return with_text(Kind::Doc, std::move(text)); }
SessionError SessionError::password_required() { return with_text(Kind::PasswordRequired, {}); }
SessionError SessionError::annot(std::string text) { return with_text(Kind::Annot, std::move(text)); }
SessionError SessionError::unknown_handle(std::uint64_t handle) {
  SessionError error = with_text(Kind::UnknownHandle, {});
  error.handle = handle;
  return error;
}
SessionError SessionError::io(std::string text) { return with_text(Kind::Io, std::move(text)); }
// The text is worded now, while cause keeps the code itself, so a caller can still compare it.
SessionError SessionError::io(std::error_code error) {
  SessionError made = io(os_error_text(error));
  made.cause = error;
  return made;
}
// Takes a plain errno value: 2 (ENOENT) ends up in message() as "I/O error: No such file or
// directory (os error 2)" on Linux.
SessionError SessionError::io_errno(int error_number) {
  return io(std::error_code(error_number, std::system_category()));
}

std::string SessionError::message() const {
  switch (kind) {
    case Kind::Engine:
    case Kind::Doc:
    case Kind::Annot: return text;
    case Kind::PasswordRequired: return "this document is password-protected";
    case Kind::UnknownHandle: return "unknown document handle " + util::format_uint(handle);
    case Kind::Io: return "I/O error: " + text;
  }
  // Reached only when kind holds a value outside the enumerators.
  return text;
}

SessionError from_engine_error(const engine::EngineError& error) { return lift_error(error); }

SessionError from_doc_error(const doc::DocError& error) { return lift_error(error); }

SessionError from_pages_error(const doc::PagesError& error) { return lift_error(error); }

SessionError from_crypt_error(const crypt::CryptError& error) {
  SessionError lifted = error.kind == crypt::CryptError::Kind::Encrypted ? SessionError::password_required()
                                                                         : SessionError::doc(error.message());
  // Set for both outcomes: password_required has no text, so the crypt error's details survive
  // only here.
  lifted.cause = error;
  return lifted;
}

// Two categories count as the system's, since io_errno makes system codes and std::make_error_code
// generic ones.
std::string os_error_text(std::error_code error) {
  // The file layer's own failures (not a regular file, too large, ...) have no system number.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) return error.message();
  // The system's own sentence, as strerror gives it, with the number for reports.
  return error.message() + " (os error " + util::format_int(error.value()) + ")";
}

}  // namespace vellum::session
