#pragma once
// What the detectors share: the normalised page text with its character map, the character
// classes of the boundary rules, and one detector per category over byte spans of that text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::patterns::detail {

// The page characters as the detectors read them: white-space runs as one space (none before
// the first other character), dashes as "-", and for each character appended its byte offset
// and the index of the page character it stands for (offsets increase strictly).
struct NormalisedText {
  std::string text;
  std::vector<std::size_t> offsets;
  std::vector<std::uint32_t> page_index;
};

NormalisedText normalise_page_text(std::span<const char32_t> chars);

// A match in the normalised text: [start, end) in bytes.
struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A letter or a digit: ASCII, the Unicode Alphabetic property, or a Unicode number (general
// category Nd, Nl or No).
bool is_letter_or_digit(char32_t c);

// The code point that ends just before byte pos, and the one that starts at pos; nothing (0
// with found false) at either end of the text.
struct Neighbour {
  char32_t c = 0;
  std::size_t at = 0;  // its first byte
  bool found = false;
};
Neighbour char_before(std::string_view text, std::size_t pos);
Neighbour char_at(std::string_view text, std::size_t pos);

// The ASCII digits 0 to 9 of a byte range, in order, as values 0 to 9.
std::vector<std::uint8_t> match_digits(std::string_view text, std::size_t start, std::size_t end);

std::vector<ByteSpan> find_emails(std::string_view text);
std::vector<ByteSpan> find_phones(std::string_view text);
std::vector<ByteSpan> find_ssns(std::string_view text);
std::vector<ByteSpan> find_cards(std::string_view text);
std::vector<ByteSpan> find_ibans(std::string_view text);

// The Luhn check over digits 0 to 9, the rightmost last.
bool luhn_valid(std::span<const std::uint8_t> digits);
// Whether the digits start like a card of an issuer that issues that many digits.
bool known_issuer(std::span<const std::uint8_t> digits);

}  // namespace vellum::patterns::detail
