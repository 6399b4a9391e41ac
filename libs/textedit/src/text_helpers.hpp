#pragma once
// Small text helpers of text editing: UTF-8 cleaning and the Unicode properties the editing
// rules name (White_Space, Alphabetic, Numeric).

#include <string>
#include <string_view>
#include <vector>

namespace vellum::textedit {

// The bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// The code points of a UTF-8 text (malformed sequences as U+FFFD).
std::vector<char32_t> code_points(std::string_view text);
std::string utf8_of(const std::vector<char32_t>& chars);

bool is_white(char32_t c);
bool is_letter(char32_t c);        // Alphabetic
bool is_alphanumeric(char32_t c);  // Alphabetic or Numeric

}  // namespace vellum::textedit
