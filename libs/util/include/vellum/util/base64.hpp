#pragma once
// The one Base64 decoder for what requests carry (pictures, fonts, logos): the standard
// alphabet of RFC 4648 ("+" and "/"), padding with "=" required and canonical, and no stray
// bits in the last symbol. Nothing is skipped: a line break or blank is an invalid symbol.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::util {

struct Base64Error {
  enum class Kind {
    InvalidSymbol,      // byte, offset: a byte outside the alphabet, or "=" where it cannot stand
    InvalidLength,      // length: a last group of one symbol (length counts the symbols up to it)
    InvalidLastSymbol,  // byte, offset: the last symbol carries bits the data does not have
    InvalidPadding,     // the last group is not padded to four symbols (or padded too much)
  };
  Kind kind = Kind::InvalidPadding;
  std::uint8_t byte = 0;
  std::size_t offset = 0;
  std::size_t length = 0;

  // "Invalid symbol 61, offset 5.", "Invalid input length: 5", "Invalid last symbol 66,
  // offset 2.", "Invalid padding".
  std::string message() const;
};

// The decoded bytes; an empty text decodes to nothing.
std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text);

}  // namespace vellum::util
