/*
 * Words the protection errors for the user and searches raw bytes for the name that marks an
 * encrypted PDF.
 */
#include "vellum/session/protection.hpp"

#include <algorithm>
#include <string_view>

namespace vellum::session {

std::string CryptError::message() const {
  switch (kind) {
    case Kind::PasswordRequired: return "a password is required";
    case Kind::Encrypted: return "this document is password-protected";
    case Kind::WrongPassword: return "that password didn't open the document";
    case Kind::Read: return "couldn't read the document: " + text;
    case Kind::Write:
    case Kind::AlreadyEncrypted:
    case Kind::NoPages:
    case Kind::Randomness:
    case Kind::Encrypt: return text;
  }
  return text;
}

// Nothing is parsed, so a longer name such as /EncryptMetadata matches too and a hit is only a
// hint. Empty input gives false.
bool contains_encrypt_marker(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view marker = "/Encrypt";
  return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end(),
                     [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); }) != bytes.end();
}

}  // namespace vellum::session
