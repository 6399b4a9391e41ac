#pragma once
// minisign signatures over update packages, verified with OpenSSL's Ed25519 and BLAKE2b-512.
// No minisign or libsodium code is used: the format is read here.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "updater/minisign_key.hpp"
#include "updater/update_error.hpp"

namespace vellum::shell::updater {

struct MinisignSignature {
  // "Ed": the signature covers the file itself; "ED": it covers the file's BLAKE2b-512.
  bool prehashed = true;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The signature of the text of a .minisig file: an untrusted comment line, the signature line
// (base64 of the algorithm, the key id and 64 signature bytes), the "trusted comment: " line and
// the global signature line (base64 of 64 bytes). Fails with BadSignature.
std::expected<MinisignSignature, UpdateError> parse_minisig(std::string_view text);

// A release feed's "signature": the standard base64 of a .minisig file's text.
std::expected<MinisignSignature, UpdateError> parse_feed_signature(std::string_view base64_text);

// Checks, in this order, that the key ids match, that the signature covers exactly `data` (or
// its BLAKE2b-512) and that the global signature covers the signature and the trusted comment.
// Fails with BadSignature naming the check that failed.
std::expected<void, UpdateError> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

// verify_minisign over the whole content of an open file (mapped, not read into memory).
std::expected<void, UpdateError> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      int fd);

}  // namespace vellum::shell::updater
