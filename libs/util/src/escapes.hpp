#pragma once
// The escapes quoted texts and quoted characters share.
#include <string>

namespace vellum::util {

// Control, format, private-use, surrogate and unassigned characters, and separators other than
// the plain space.
bool needs_unicode_escape(char32_t c);
// "\u{hex}": lower-case digits, no leading zeros.
void append_unicode_escape(std::string& out, char32_t c);

}  // namespace vellum::util
