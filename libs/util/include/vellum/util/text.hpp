#pragma once
// UTF-8 text helpers shared by every layer: white space in the Unicode sense (the White_Space
// property, from ICU, never the locale's isspace), validity, code-point walking and the one
// conversion between UTF-8 and UTF-16.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::util {

// The Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// The Unicode Alphabetic and Lowercase properties (ICU's character database).
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
// A mark that combines with the character before it (Unicode general categories Mn, Mc, Me),
// and the vowel and final jamo that join the Hangul syllable begun before them.
bool is_combining_mark(char32_t c);

// The text without leading and trailing white space. Bytes that are not valid UTF-8 count as
// text, never as white space.
std::string_view trim_white_space(std::string_view utf8);

// The words of the text (split at white space) joined with one space each: no white space at
// either end, every inner run of it one space.
std::string collapse_white_space(std::string_view utf8);

// True when the text is empty or white space only.
bool is_blank(std::string_view utf8);

// True when no character of the text leaves a mark: it is empty, or only white space, control
// characters and default-ignorable code points (U+00AD, U+200B, U+2060, U+FEFF, variation
// selectors, ...). Bytes that are not valid UTF-8 count as marks.
bool draws_nothing(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// The text as a message quotes it: in double quotes, with a backslash before " and \, \t, \n
// and \r for those three, and \u{hex} (lower-case digits) for every other character of the
// Unicode categories Cc, Cf, Cs, Co and Cn and for the separators other than U+0020 (Zs, Zl,
// Zp). Malformed UTF-8 shows as U+FFFD. A tab between a and b gives "a\tb" (quotes included);
// U+200B gives "\u{200b}".
std::string quote_text(std::string_view utf8);

// Decodes the code point that starts at bytes[pos] and moves pos past it. A malformed
// sequence gives U+FFFD and moves pos past its first byte (or the maximal bad subpart).
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// How many characters the text holds: the code points next_code_point reads in turn, each
// malformed sequence counting as one.
std::size_t count_code_points(std::string_view utf8);

// True for a Unicode scalar value: at most U+10FFFF and not a surrogate.
bool is_scalar_value(char32_t c);

// Appends the UTF-8 form of c; a surrogate or a value beyond U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// UTF-16 code units in the machine's byte order (as Pdfium's and ICU's interfaces hold them)
// as UTF-8. A surrogate pair gives its code point, an unpaired surrogate U+FFFD; a NUL unit is
// a character like any other.
std::string utf16_to_utf8(std::span<const std::uint16_t> units);

// UTF-16BE bytes (PDF strings after their FE FF mark) as UTF-8, unit by unit as
// utf16_to_utf8 reads them; an odd last byte is left out.
std::string utf16be_to_utf8(std::string_view bytes);

// True when every surrogate in UTF-16BE bytes stands in a pair; an odd last byte is left out.
bool utf16be_surrogates_paired(std::string_view bytes);

// Appends the UTF-16 form of c (a surrogate pair beyond U+FFFF); a surrogate or a value beyond
// U+10FFFF appends U+FFFD.
void append_utf16(std::vector<std::uint16_t>& out, char32_t c);

}  // namespace vellum::util
