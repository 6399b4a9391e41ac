// The normalised page text and the character classes the detectors test.
#include <unicode/uchar.h>

#include "internal.hpp"
#include "vellum/util/text.hpp"

namespace vellum::patterns::detail {

namespace {

// The ASCII hyphen needs no entry, since the caller appends it unchanged.
bool is_dash(char32_t c) { return (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE63 || c == 0xFF0D; }

}  // namespace

NormalisedText normalise_page_text(std::span<const char32_t> chars) {
  NormalisedText out;
  out.text.reserve(chars.size());
  out.offsets.reserve(chars.size());
  out.page_index.reserve(chars.size());
  bool in_white_space = false;
  auto append = [&](char32_t c, std::size_t index) {
    // Taken before the character is appended, so the offset is that of its first byte.
    out.offsets.push_back(out.text.size());
    out.page_index.push_back(static_cast<std::uint32_t>(index));
    util::append_utf8(out.text, c);
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Anything the engine answers beyond Unicode is one replacement character, so byte offsets
    // and page indices stay one to one.
    const char32_t c = util::is_scalar_value(chars[i]) ? chars[i] : U'\uFFFD';
    if (util::is_white_space(c)) {
      // The single space stands for the first character of its run. Page text "  123  45" becomes
      // "123 45", with the space mapped to index 5 and the 4 to index 7. A trailing run still
      // leaves one space.
      if (!in_white_space && !out.text.empty()) append(U' ', i);
      in_white_space = true;
      continue;
    }
    in_white_space = false;
    append(is_dash(c) ? U'-' : c, i);
  }
  return out;
}

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (!util::is_scalar_value(c)) return false;
  if (util::is_alphabetic(c)) return true;
  // Digits and numbers outside the Alphabetic property, such as Arabic-Indic digits or a
  // superscript two, are caught by their category.
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

Neighbour char_before(std::string_view text, std::size_t pos) {
  // A pos equal to the text's size is valid here and answers the last character.
  if (pos == 0 || pos > text.size()) return {};
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, at most four bytes
  // before pos. For "é555" and pos 2 it goes from byte 1 to byte 0.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t walk = start;
  const char32_t c = util::next_code_point(text, walk);
  return {c, start, true};
}

Neighbour char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {};
  // Decoding advances its position argument, so a copy is passed and pos is answered as given. It
  // should be a character's first byte.
  std::size_t walk = pos;
  const char32_t c = util::next_code_point(text, walk);
  return {c, pos, true};
}

std::vector<std::uint8_t> match_digits(std::string_view text, std::size_t start, std::size_t end) {
  std::vector<std::uint8_t> digits;
  for (std::size_t i = start; i < end && i < text.size(); ++i) {
    // Testing single bytes is sound because every byte of a multi-byte UTF-8 character is 0x80 or
    // above. Separators and other scripts' digits are skipped, so the result can be shorter than
    // the digits a span shows.
    if (text[i] >= '0' && text[i] <= '9') digits.push_back(static_cast<std::uint8_t>(text[i] - '0'));
  }
  return digits;
}

}  // namespace vellum::patterns::detail
