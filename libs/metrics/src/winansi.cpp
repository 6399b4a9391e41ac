/*
 * Converts between UTF-8 text and one-byte WinAnsiEncoding strings, both ways through one table
 * for 0x80 to 0x9F; outside that block a byte and its code point are the same number. Encoding is
 * all or nothing and reports the characters that have no byte, while decoding puts U+FFFD in place
 * of an unassigned byte and goes on.
 */
#include "vellum/metrics/winansi.hpp"

#include <array>
#include <cstdint>

#include "vellum/util/text.hpp"

namespace vellum::metrics {
namespace {

// Code page 1252 from 0x80 to 0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kHighBlock = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The WinAnsiEncoding byte of a character, or -1.
int winansi_byte(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHighBlock.size(); ++i) {
    // The zero test keeps U+0000 from matching an unassigned slot and coming out as 0x81. A hit at
    // index 21, U+2022, gives 0x95.
    if (kHighBlock[i] != 0 && kHighBlock[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

std::expected<std::string, std::vector<char32_t>> winansi_encode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::vector<char32_t> unencodable;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = util::next_code_point(text, pos);
    const int byte = winansi_byte(c);
    if (byte < 0) {
      unencodable.push_back(c);
    } else {
      bytes += static_cast<char>(byte);
    }
  }
  if (!unencodable.empty()) return std::unexpected(std::move(unencodable));
  return bytes;
}

std::string winansi_decode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char ch : bytes) {
    // Where char is signed, widening it directly would turn 0xE9 into a huge code point.
    const auto byte = static_cast<std::uint8_t>(ch);
    char32_t c = byte;
    if (byte >= 0x80 && byte <= 0x9F) {
      c = kHighBlock[byte - 0x80];
      if (c == 0) c = 0xFFFD;
    }
    util::append_utf8(text, c);
  }
  return text;
}

}  // namespace vellum::metrics
