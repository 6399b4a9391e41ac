/*
 * Decodes and encodes UTF-8 one code point at a time through the util functions, and answers the
 * character questions from Unicode properties.
 */
#include "text_helpers.hpp"

#include <unicode/uchar.h>

#include "vellum/util/text.hpp"

namespace vellum::textedit {

std::string valid_utf8(std::string_view bytes) {
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // next_code_point moves pos past what it read, which is what ends the loop.
  std::size_t pos = 0;
  while (pos < bytes.size()) util::append_utf8(out, util::next_code_point(bytes, pos));
  return out;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(util::next_code_point(text, pos));
  return out;
}

std::string utf8_of(const std::vector<char32_t>& chars) {
  std::string out;
  for (char32_t c : chars) util::append_utf8(out, c);
  return out;
}

bool is_white(char32_t c) { return util::is_white_space(c); }

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

bool is_alphanumeric(char32_t c) {
  // The numeric type adds digits and characters such as ½, which are not alphabetic.
  return is_letter(c) || u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace vellum::textedit
