#include "vellum/util/char_escape.hpp"

#include <unicode/uchar.h>

#include "vellum/util/text.hpp"

#include "escapes.hpp"

namespace vellum::util {
namespace {

// A quoted text's escapes, and combining marks, which would join the quote before them.
bool shown_as_escape(char32_t c) {
  if (c == U' ') return false;
  // Stops a value beyond Unicode before the property lookups; it is then written as hex.
  if (c > 0x10FFFF) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) || needs_unicode_escape(c);
}

}  // namespace

std::string quote_char(char32_t c) {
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
      append_unicode_escape(out, c);
  }
  out += '\'';
  return out;
}

}  // namespace vellum::util
