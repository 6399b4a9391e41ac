#pragma once
// One character as a message quotes it, for faults that name the character they stopped at.

#include <string>

namespace vellum::util {

// The character between single quotes: printable characters as they are; \0, \t, \r and \n
// for NUL, tab, carriage return and line feed; a backslash before ' and \; and \u{hex}
// (lower-case digits, no leading zeros) for combining marks (Grapheme_Extend) and for the
// characters of the categories Cc, Cf, Cs, Co and Cn and the separators other than U+0020.
// 'm' gives "'m'", U+FEFF gives "'\u{feff}'".
std::string quote_char(char32_t c);

}  // namespace vellum::util
