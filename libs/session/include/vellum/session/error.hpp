#pragma once
// SessionError: the error of every session operation. Each error of the engine, the document
// layer or a feature layer becomes one kind carrying that error's display text, and keeps the
// lower error itself beside it, so session code and the command boundary can still tell its
// kind. message() is the sentence the user sees.

#include <any>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace vellum::doc {
struct DocError;
struct PagesError;
}  // namespace vellum::doc
namespace vellum::engine {
struct EngineError;
}
namespace vellum::crypt {
struct CryptError;
}

namespace vellum::session {

struct SessionError {
  enum class Kind { Engine, Doc, PasswordRequired, Annot, UnknownHandle, Io };

  Kind kind = Kind::Doc;
  std::string text;          // Engine, Doc, Annot, Io
  std::uint64_t handle = 0;  // UnknownHandle
  std::any cause;            // the lower error this one was made from, when there was one

  static SessionError engine(std::string text);
  static SessionError doc(std::string text);
  static SessionError password_required();
  static SessionError annot(std::string text);
  static SessionError unknown_handle(std::uint64_t handle);
  // text as it follows "I/O error: ".
  static SessionError io(std::string text);
  // An operating-system failure: "<system message> (os error <code>)", the code kept as the cause.
  static SessionError io(std::error_code error);
  static SessionError io_errno(int error_number);

  // "unknown document handle 7", "I/O error: No such file or directory (os error 2)", or the
  // carried text.
  std::string message() const;

  // The lower error this one was made from, when it was a Lower; else null.
  template <typename Lower>
  const Lower* lower() const {
    return std::any_cast<Lower>(&cause);
  }

  // Equal when the user would see the same error: the cause is not compared.
  friend bool operator==(const SessionError& a, const SessionError& b) {
    return a.kind == b.kind && a.text == b.text && a.handle == b.handle;
  }
};

// The kind each lower layer's errors take in the session: Engine for the engine's, Annot for
// those of annotations and signatures, Doc for the others. A layer whose errors reach the
// session names its kind once, with a specialisation beside its error type's first use here;
// an error type without one does not compile into an edit.
template <typename Lower>
struct LowerErrorKind;

template <>
struct LowerErrorKind<doc::DocError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};
template <>
struct LowerErrorKind<doc::PagesError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};
template <>
struct LowerErrorKind<engine::EngineError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Engine;
};

// A lower error as the session carries it: its layer's kind, its display text, and the value.
template <typename Lower>
SessionError lift_error(Lower error) {
  SessionError lifted;
  lifted.kind = LowerErrorKind<Lower>::value;
  lifted.text = error.message();
  lifted.cause = std::move(error);
  return lifted;
}
// A session error is already one.
inline SessionError lift_error(SessionError error) { return error; }

// The conversions of lower errors; each keeps the source's display text.
SessionError from_engine_error(const engine::EngineError& error);
SessionError from_doc_error(const doc::DocError& error);
SessionError from_pages_error(const doc::PagesError& error);
// The kind Encrypted becomes PasswordRequired; every other kind Doc.
SessionError from_crypt_error(const crypt::CryptError& error);

// The text of an operating-system error as the session shows it: "<message> (os error <code>)";
// the file layer's own errors (a device opened as a document, a file over the size limit, ...)
// as their message alone.
std::string os_error_text(std::error_code error);

}  // namespace vellum::session
