#pragma once
// What the session needs of password protection: the protection layer's error kinds, the value
// it keeps for a document opened with its password, and the fast check for a protected file.
// Opening protected files with their password and protecting them again on save come with the
// protection layer; until then the session refuses a given password (see session_open).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vellum::session {

struct CryptError {
  enum class Kind { Read, Write, AlreadyEncrypted, NoPages, PasswordRequired, Randomness, Encrypt, Encrypted, WrongPassword };

  Kind kind = Kind::Encrypt;
  std::string text;  // the reason, for the kinds whose sentence carries one

  // "a password is required", "this document is password-protected", "that password didn't
  // open the document"; the other kinds show their reason.
  std::string message() const;
};

// The protection kept for a document opened with its password, as the protection layer stores
// it. The session only stores it in the document's entry, copies it and hands it back to that
// layer when the document is saved.
struct SavedProtection {
  std::shared_ptr<const void> state;
};

// True when the eight bytes "/Encrypt" occur anywhere in the file; a plain byte scan, so only
// a fast pre-check (a page's text may hold them too).
bool contains_encrypt_marker(std::span<const std::uint8_t> bytes);

}  // namespace vellum::session
