// Drawing order and reading order of right-to-left text.

#include "bidi.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "text_helpers.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::textedit {
namespace {

bool any_right_to_left(const std::vector<char32_t>& chars) {
  for (char32_t c : chars)
    if (pagetext::is_right_to_left(c)) return true;
  return false;
}

// 1 when most strong characters read right to left, as pagetext::logical_order takes it.
UBiDiLevel paragraph_level(const std::vector<char32_t>& chars) {
  std::size_t rtl = 0, ltr = 0;
  for (char32_t c : chars) {
    if (pagetext::is_right_to_left(c)) {
      ++rtl;
    } else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) {
      ++ltr;
    }
  }
  return rtl > ltr ? 1 : 0;
}

}  // namespace

std::string reading_order(std::string_view drawn) {
  const std::vector<char32_t> chars = code_points(drawn);
  if (!any_right_to_left(chars)) return std::string(drawn);
  std::vector<char32_t> read;
  read.reserve(chars.size());
  for (std::uint32_t index : pagetext::logical_order(chars)) read.push_back(chars[index]);
  return utf8_of(read);
}

std::string drawing_order(std::string_view read) {
  const std::vector<char32_t> chars = code_points(read);
  if (!any_right_to_left(chars) || chars.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2))
    return std::string(read);
  std::vector<UChar> units;
  std::vector<std::size_t> char_of_unit;
  units.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i] <= 0x10FFFF && !(chars[i] >= 0xD800 && chars[i] <= 0xDFFF) ? chars[i] : U'\uFFFD';
    if (c > 0xFFFF) {
      units.push_back(static_cast<UChar>(U16_LEAD(c)));
      units.push_back(static_cast<UChar>(U16_TRAIL(c)));
      char_of_unit.insert(char_of_unit.end(), 2, i);
    } else {
      units.push_back(static_cast<UChar>(c));
      char_of_unit.push_back(i);
    }
  }
  const auto length = static_cast<int32_t>(units.size());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(length, 0, &status), &ubidi_close);
  if (U_FAILURE(status) || !bidi) return std::string(read);
  ubidi_setPara(bidi.get(), units.data(), length, paragraph_level(chars), nullptr, &status);
  if (U_FAILURE(status)) return std::string(read);
  std::vector<int32_t> map(static_cast<std::size_t>(length));
  ubidi_getVisualMap(bidi.get(), map.data(), &status);
  if (U_FAILURE(status)) return std::string(read);
  std::vector<char32_t> drawn;
  std::vector<bool> taken(chars.size(), false);
  for (int32_t unit : map) {
    if (unit < 0 || unit >= length) continue;
    const std::size_t index = char_of_unit[static_cast<std::size_t>(unit)];
    if (taken[index]) continue;
    taken[index] = true;
    drawn.push_back(chars[index]);
  }
  if (drawn.size() != chars.size()) return std::string(read);
  return utf8_of(drawn);
}

}  // namespace vellum::textedit
