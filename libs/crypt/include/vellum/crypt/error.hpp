#pragma once
// CryptError: the error of protecting documents and of opening and saving protected ones.

#include <string>

namespace vellum::crypt {

struct CryptError {
  enum class Kind {
    Read,
    Write,
    AlreadyEncrypted,
    NoPages,
    PasswordRequired,
    Randomness,
    Encrypt,
    Encrypted,
    WrongPassword,
    UnusablePassword
  };

  Kind kind = Kind::Encrypt;
  std::string text;  // Read, Write, Randomness, Encrypt: the reason

  // "couldn't read the document: <reason>", "that password didn't open the document", ...
  // (nothing of this module answers Encrypted; the session shows it as its password error).
  std::string message() const;

  static CryptError read(std::string text) { return {Kind::Read, std::move(text)}; }
  static CryptError write(std::string text) { return {Kind::Write, std::move(text)}; }
  static CryptError randomness(std::string text) { return {Kind::Randomness, std::move(text)}; }
  static CryptError encrypt(std::string text) { return {Kind::Encrypt, std::move(text)}; }
  static CryptError of(Kind kind) { return {kind, {}}; }
};

}  // namespace vellum::crypt
