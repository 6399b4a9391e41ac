#pragma once
// Text as XML element text or attribute values hold it, for every writer of XML (XMP, XFDF,
// the office formats).

#include <string>
#include <string_view>

namespace vellum::util {

// The characters XML 1.0 allows in a document.
bool is_xml_char(char32_t c);

struct XmlEscapeOptions {
  // Leave ' as it is (text that never stands in an attribute quoted with it).
  bool keep_apostrophe = false;
  // Leave out the characters XML does not allow rather than write U+FFFD for them.
  bool drop_disallowed = false;
};

// The text with & < > " and ' as entity references; malformed UTF-8 becomes U+FFFD, and so do
// the characters XML does not allow unless options drop them. The answer is valid UTF-8.
std::string xml_escape(std::string_view text, XmlEscapeOptions options = {});

}  // namespace vellum::util
