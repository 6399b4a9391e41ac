/*
 * Reads, tests, trims, quotes and converts UTF-8 and UTF-16 text, with ICU supplying the character
 * properties. UTF-8 is decoded through next_valid, either directly or through next_code_point,
 * which turns a malformed sequence into U+FFFD. Code points are written by append_utf8 and
 * append_utf16, which put U+FFFD in place of a value that is no scalar value. Functions that must
 * tell bad bytes from a real U+FFFD call next_valid itself.
 */
#include "vellum/util/text.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "escapes.hpp"
#include "vellum/util/big_endian.hpp"

namespace vellum::util {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }
bool is_lowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)) != 0; }
bool is_combining_mark(char32_t c) {
  // These two ranges count as combining whatever general category ICU gives them.
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return true;
  if (!is_scalar_value(c)) return false;
  const auto kind = u_charType(static_cast<UChar32>(c));
  return kind == U_NON_SPACING_MARK || kind == U_COMBINING_SPACING_MARK || kind == U_ENCLOSING_MARK;
}

namespace {

// Like next_code_point, but tells a malformed sequence apart from a real U+FFFD.
bool next_valid(std::string_view bytes, std::size_t& pos, char32_t& out) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  auto i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  // U8_NEXT moves i past at least one byte, so loops over pos come to an end, and makes c negative
  // for a malformed sequence. The caller must keep pos below the size, and must not use out when
  // the result is false.
  U8_NEXT(s, i, length, c);
  pos = static_cast<std::size_t>(i);
  out = static_cast<char32_t>(c);
  return c >= 0;
}

}  // namespace

char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
  char32_t c = 0;
  return next_valid(bytes, pos, c) ? c : U'\uFFFD';
}

std::size_t count_code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); ++count) next_code_point(utf8, pos);
  return count;
}

// One forward pass: begin is set at the first character kept and end follows each one kept, so " a
// b " gives 1 and 4. Malformed bytes are kept. The result points into the input and must not
// outlive it.
std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t at = pos;
    char32_t c = 0;
    const bool valid = next_valid(utf8, pos, c);
    if (!valid || !is_white_space(c)) {
      if (begin == utf8.size()) begin = at;
      end = pos;
    }
  }
  // With nothing kept, begin is still the size and end is 0.
  if (begin >= end) return utf8.substr(0, 0);
  return utf8.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view utf8) {
  std::string out;
  std::size_t word = std::string_view::npos;
  // Runs once more at pos == size, so that a word reaching the end of the text is also written;
  // the break then ends the loop.
  for (std::size_t pos = 0; pos <= utf8.size();) {
    const std::size_t at = pos;
    const bool end = pos == utf8.size();
    const bool white = !end && is_white_space(next_code_point(utf8, pos));
    if (end || white) {
      if (word != std::string_view::npos) {
        // A space goes in only before a second or later word, so none leads or trails: "  a \n b "
        // gives "a b".
        if (!out.empty()) out += ' ';
        // Copies the original bytes, so malformed ones come through unchanged.
        out.append(utf8.substr(word, at - word));
        word = std::string_view::npos;
      }
      if (end) break;
    } else if (word == std::string_view::npos) {
      word = at;
    }
  }
  return out;
}

bool is_blank(std::string_view utf8) { return trim_white_space(utf8).empty(); }

// True for empty text, and for text made up only of white space, control characters and ignorable
// code points.
bool draws_nothing(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    // Malformed bytes read as U+FFFD, a mark.
    const auto u = static_cast<UChar32>(next_code_point(utf8, pos));
    if (!u_isUWhiteSpace(u) && u_charType(u) != U_CONTROL_CHAR &&
        !u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < bytes.size()) {
    if (!next_valid(bytes, pos, c)) return false;
  }
  return true;
}

// Characters a quoted text writes as an escape: control, format, private-use, surrogate and
// unassigned characters, and separators other than the plain space.
bool needs_unicode_escape(char32_t c) {
  // The plain space is itself a space separator, so it has to leave before the switch.
  if (c == U' ') return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return false;
  }
}

void append_unicode_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (char32_t rest = c; rest != 0 || digits.empty(); rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
  out += "\\u{" + digits + "}";
}

// Malformed bytes come out as U+FFFD. Combining marks are left as they are, unlike in quote_char.
std::string quote_text(std::string_view utf8) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = next_code_point(utf8, pos);
    switch (c) {
      // Each continue goes on with the while loop and so skips the code below the switch.
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (!needs_unicode_escape(c)) {
      append_utf8(out, c);
      continue;
    }
    append_unicode_escape(out, c);
  }
  out += '"';
  return out;
}

bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar_value(c)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    // Each trailing byte holds six bits: U+00E9 splits into 3 and 0x29, giving C3 A9.
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(std::span<const std::uint16_t> units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Steps over the low half as well. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      const char32_t low = units[++i];
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::string utf16be_to_utf8(std::string_view bytes) {
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2);
  // The loop bound leaves two bytes for each read, so the optional holds a value; an odd last byte
  // is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(*be16_at(bytes, i));
  return utf16_to_utf8(units);
}

bool utf16be_surrogates_paired(std::string_view bytes) {
  bool expect_low = false;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint16_t unit = *be16_at(bytes, i);
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // Fails both for a low surrogate without a high one before it and for a high one followed by
    // something else. A high one at the very end is caught by the return below.
    if (expect_low != low) return false;
    expect_low = unit >= 0xD800 && unit <= 0xDBFF;
  }
  return !expect_low;
}

void append_utf16(std::vector<std::uint16_t>& out, char32_t c) {
  if (!is_scalar_value(c)) c = 0xFFFD;
  if (c >= 0x10000) {
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which splits into 0x3D and 0x200,
    // giving D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<std::uint16_t>(c));
  }
}

}  // namespace vellum::util
