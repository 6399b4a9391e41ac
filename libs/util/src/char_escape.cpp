#include "vellum/util/char_escape.hpp"

#include <unicode/uchar.h>

#include "vellum/util/text.hpp"

namespace vellum::util {
namespace {

bool shown_as_escape(char32_t c) {
  if (c == U' ') return false;
  if (c > 0x10FFFF) return true;
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(code)) {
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

}  // namespace

std::string quote_char(char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  switch (c) {
    case U'\0': out += "\\0"; break;
    case U'\t': out += "\\t"; break;
    case U'\r': out += "\\r"; break;
    case U'\n': out += "\\n"; break;
    case U'\'': out += "\\'"; break;
    case U'\\': out += "\\\\"; break;
    default:
      if (!shown_as_escape(c)) {
        append_utf8(out, c);
        break;
      }
      std::string digits;
      for (char32_t rest = c; rest != 0 || digits.empty(); rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
      out += "\\u{" + digits + "}";
  }
  out += '\'';
  return out;
}

}  // namespace vellum::util
