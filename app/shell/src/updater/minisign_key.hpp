#pragma once
// The public key that update packages are signed with: the standard base64 encoding of a
// minisign public-key file, as the build configures it. Parsed without any crypto library, so
// the configure step checks a key with this same code.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update_error.hpp"

namespace vellum::shell::updater {

// The first line of both minisign files, a public key and a signature, starts so.
inline constexpr std::string_view kUntrusted = "untrusted comment: ";

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The lines of minisign text: split at "\n", a "\r" before it dropped, one final empty line (the
// file's closing newline) dropped. Nothing when the text holds a NUL.
std::optional<std::vector<std::string>> minisign_lines(std::string_view text);

// The key of a configured value: base64 (152 characters for most keys) that decodes to a
// minisign public-key file, an "untrusted comment: " line and the key line, itself base64 of
// "Ed", the 8-byte key id and the 32-byte Ed25519 key. Fails with BadKey saying what is wrong.
std::expected<MinisignPublicKey, UpdateError> parse_configured_key(std::string_view configured);

// The key id in 16 upper-case hex digits, most significant byte first (as minisign prints it,
// but for the leading zeros minisign leaves out).
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace vellum::shell::updater
