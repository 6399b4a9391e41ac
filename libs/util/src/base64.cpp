/*
 * Decodes Base64 strictly into bytes through a 256-entry lookup table. Whole groups of four
 * symbols go through a fast loop that accepts no padding; the final group is held back for a
 * second loop that does. Checks on symbol count, padding and leftover bits then run in that order,
 * so the first failing one decides the error, and no partial output is returned.
 */
#include "vellum/util/base64.hpp"

#include <array>

#include "vellum/util/numbers.hpp"

namespace vellum::util {
namespace {

// Cannot collide with a symbol's value, which is 0 to 63. "=" keeps this mark too, so padding
// inside an earlier group fails as an invalid symbol.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

// The cast keeps bytes from 0x80 up from becoming negative table indexes where char is signed.
std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

Base64Error invalid_symbol(std::string_view text, std::size_t offset) {
  return {Base64Error::Kind::InvalidSymbol, byte_at(text, offset), offset, 0};
}

}  // namespace

std::string Base64Error::message() const {
  switch (kind) {
    case Kind::InvalidSymbol: return "Invalid symbol " + format_uint(byte) + ", offset " + format_uint(offset) + ".";
    case Kind::InvalidLength: return "Invalid input length: " + format_uint(length);
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + format_uint(byte) + ", offset " + format_uint(offset) + ".";
    case Kind::InvalidPadding: return "Invalid padding";
  }
  return "Invalid padding";
}

std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text) {
  const std::size_t remainder = text.size() % 4;
  // A lone trailing symbol that is not in the alphabet (a line break, say) is named as such
  // rather than as a length fault.
  if (remainder == 1) {
    const std::uint8_t last = byte_at(text, text.size() - 1);
    if (last != kPad && kTable[last] == kInvalid) return std::unexpected(invalid_symbol(text, text.size() - 1));
  }
  // Every whole group but the last, which may hold padding.
  std::size_t body = text.size() - remainder;
  // With a length of 8, body is 4 and the second group waits for the padding-aware loop; an empty
  // text keeps body at 0.
  if (remainder == 0) body = body >= 4 ? body - 4 : 0;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t value = kTable[byte_at(text, i + j)];
      if (value == kInvalid) return std::unexpected(invalid_symbol(text, i + j));
      group = (group << 6) | value;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    out.push_back(static_cast<std::uint8_t>(group));
  }

  // The last group: symbols, then padding only.
  std::array<std::uint8_t, 4> values{};
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = 0; body + k < text.size(); ++k) {
    const std::size_t at = body + k;
    const std::uint8_t byte = byte_at(text, at);
    if (byte == kPad) {
      if (k < 2) return std::unexpected(invalid_symbol(text, at));
      if (padding == 0) first_padding = at;
      ++padding;
      continue;
    }
    // Data after padding blames the padding: "QQ=A" reports "=" at offset 2, not the "A".
    if (padding > 0) return std::unexpected(invalid_symbol(text, first_padding));
    const std::uint8_t value = kTable[byte];
    if (value == kInvalid) return std::unexpected(invalid_symbol(text, at));
    last_symbol = byte;
    values[symbols++] = value;
  }
  if (!text.empty() && symbols < 2)
    return std::unexpected(Base64Error{Base64Error::Kind::InvalidLength, 0, 0, body + symbols});
  // Unpadded "QQ" stops here, with two symbols and no padding.
  if ((symbols + padding) % 4 != 0) return std::unexpected(Base64Error{Base64Error::Kind::InvalidPadding});

  const std::size_t bytes = symbols * 6 / 8;
  // Left-aligns the symbols in 32 bits, so the first byte is the top one; absent symbols stay
  // zero.
  const std::uint32_t bits = (std::uint32_t{values[0]} << 26) | (std::uint32_t{values[1]} << 20) |
                             (std::uint32_t{values[2]} << 14) | (std::uint32_t{values[3]} << 8);
  // Masks everything below the decoded bytes. "QQ==" gives 0x41000000 and one byte, 0x41; "QR=="
  // gives 0x41100000, whose extra bit is rejected, so each byte sequence has just one accepted
  // spelling.
  const std::uint32_t unused = bytes == 0 ? ~std::uint32_t{0} : ~std::uint32_t{0} >> (bytes * 8);
  if ((bits & unused) != 0)
    return std::unexpected(Base64Error{Base64Error::Kind::InvalidLastSymbol, last_symbol, body + symbols - 1, 0});
  for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * b)));
  return out;
}

}  // namespace vellum::util
