#pragma once
// SessionError: the error of every session operation. It keeps no lower error value: each
// error of the engine, the document layer or a feature layer becomes one variant carrying that
// error's display text. message() is the sentence the user sees.

#include <cstdint>
#include <string>
#include <system_error>

namespace vellum::doc {
struct DocError;
struct PagesError;
}
namespace vellum::engine {
struct EngineError;
}

namespace vellum::session {

struct CryptError;

struct SessionError {
  enum class Kind { Engine, Doc, PasswordRequired, Annot, UnknownHandle, Io };

  Kind kind = Kind::Doc;
  std::string text;          // Engine, Doc, Annot, Io
  std::uint64_t handle = 0;  // UnknownHandle

  static SessionError engine(std::string text);
  static SessionError doc(std::string text);
  static SessionError password_required();
  static SessionError annot(std::string text);
  static SessionError unknown_handle(std::uint64_t handle);
  // text as it follows "I/O error: ".
  static SessionError io(std::string text);
  // An operating-system failure: "<system message> (os error <code>)".
  static SessionError io(std::error_code error);
  static SessionError io_errno(int error_number);

  // "unknown document handle 7", "I/O error: No such file or directory (os error 2)", or the
  // carried text.
  std::string message() const;

  friend bool operator==(const SessionError&, const SessionError&) = default;
};

// The conversions of lower errors; each keeps the source's display text.
SessionError from_engine_error(const engine::EngineError& error);
SessionError from_doc_error(const doc::DocError& error);
SessionError from_pages_error(const doc::PagesError& error);
// The kind Encrypted becomes PasswordRequired; every other kind Doc.
SessionError from_crypt_error(const CryptError& error);

// The text of an operating-system error as the session shows it: "<message> (os error <code>)";
// the file layer's own errors (a device opened as a document, a file over the size limit, ...)
// as their message alone.
std::string os_error_text(std::error_code error);

}  // namespace vellum::session
