/*
 * Escapes text for XML, one code point at a time. Markup characters become entities, and a
 * character XML 1.0 does not allow is dropped or replaced by U+FFFD, as the options say.
 */
#include "vellum/util/xml_escape.hpp"

#include "vellum/util/text.hpp"

namespace vellum::util {

bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xml_escape(std::string_view text, XmlEscapeOptions options) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = next_code_point(text, pos);
    switch (c) {
      case U'&': out += "&amp;"; continue;
      case U'<': out += "&lt;"; continue;
      case U'>': out += "&gt;"; continue;
      case U'"': out += "&quot;"; continue;
      case U'\'':
        if (!options.keep_apostrophe) {
          out += "&apos;";
          continue;
        }
        break;
      default: break;
    }
    if (!is_xml_char(c)) {
      // Malformed bytes were already read as U+FFFD, which is allowed, so they leave a mark even
      // when dropping.
      if (options.drop_disallowed) continue;
      c = U'\uFFFD';
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace vellum::util
