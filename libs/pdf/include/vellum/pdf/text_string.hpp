#pragma once
// PDF text strings (Info entries, titles, field names, annotation contents) to and from UTF-8.

#include <string>
#include <string_view>

#include "vellum/pdf/object.hpp"

namespace vellum::pdf {

// UTF-16BE with a byte-order mark, UTF-8 with a byte-order mark, else PDFDocEncoding; bad
// sequences become U+FFFD. The answer is valid UTF-8.
std::string decode_text_string(std::string_view bytes);

// A string object for a text: plain ASCII as a literal string; otherwise FE FF and the text in
// UTF-16BE (surrogate pairs beyond the basic plane) as a hexadecimal string.
Object pdf_text_string(std::string_view utf8);

}  // namespace vellum::pdf
