/*
 * Turns the configured update key into its id and key bytes through two layers of base64. The
 * outer layer gives the text of a key file, which is split into lines; the second line gives 42
 * bytes that are cut into fields. Each stage reports BadKey with its own detail and stops, so the
 * copies at the end can rely on sizes checked before them.
 */
#include "updater/minisign_key.hpp"

#include <algorithm>

#include "updater/base64.hpp"

namespace vellum::shell::updater {
namespace {

UpdateError bad_key(std::string detail) { return {UpdateError::Kind::BadKey, std::move(detail)}; }

}  // namespace

std::optional<std::vector<std::string>> minisign_lines(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // The last line has no newline after it. Going on would compute npos + 1, which wraps to 0, so
    // nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<MinisignPublicKey, UpdateError> parse_configured_key(std::string_view configured) {
  // No fixed length: minisign writes the key id in the comment without leading zeros, so one key
  // in 256 makes a shorter file (148 characters of base64 instead of 152).
  const auto file = decode_base64(configured);
  if (!file) return std::unexpected(bad_key("it is not base64"));
  const auto lines = minisign_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (!lines || lines->size() != 2 || !(*lines)[0].starts_with(kUntrusted)) {
    return std::unexpected(bad_key("it does not decode to a minisign public-key file (a comment line and a key line)"));
  }
  const auto key = decode_base64((*lines)[1]);
  if (!key || key->size() != 42) return std::unexpected(bad_key("its key line is not the base64 of a 42-byte key"));
  if ((*key)[0] != 'E' || (*key)[1] != 'd') return std::unexpected(bad_key("its key is not an Ed25519 minisign key"));
  MinisignPublicKey parsed;
  // The 42 bytes are two letters, then the id at 2 to 9, then the key at 10 to 41; the size check
  // above keeps both copies in range.
  std::copy_n(key->begin() + 2, 8, parsed.key_id.begin());
  std::copy_n(key->begin() + 10, 32, parsed.key.begin());
  return parsed;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The id is stored least significant byte first, so it is walked backwards: bytes 01 00 00 00 00
  // 00 00 00 give "0000000000000001".
  for (auto at = key_id.rbegin(); at != key_id.rend(); ++at) {
    text += kHex[*at >> 4];
    text += kHex[*at & 0xf];
  }
  return text;
}

}  // namespace vellum::shell::updater
