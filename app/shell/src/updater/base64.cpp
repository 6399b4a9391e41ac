/*
 * Decodes text in groups of four characters, each group becoming one 24-bit number that is cut
 * into up to three bytes. Padding is counted first, so an = anywhere else is looked up by
 * value_of, which rejects it.
 */
#include "updater/base64.hpp"

namespace vellum::shell::updater {
namespace {

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // "TQ==" uses two characters, 19 and 16, which make 0x4D0000 and give the one byte 0x4D.
    // "TR==" makes 0x4D1000, whose leftover bits get it refused.
    const std::size_t used = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int v = 0;
      if (i < used) {
        v = value_of(text[at + i]);
        if (v < 0) return std::nullopt;
      }
      // Padding goes in as zero bits, so group is 24 bits wide whatever used is.
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    // Padding that leaves bits set would let two texts stand for one value.
    if (used == 2 && (group & 0xffff) != 0) return std::nullopt;
    if (used == 3 && (group & 0xff) != 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (used >= 3) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (used == 4) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace vellum::shell::updater
