#pragma once
// PDF's lexical pieces: the character classes, and strings and names read as their bytes from a
// position in decoded data, as the content parser reads them (a scanner that must find the
// strings the parser finds reads them with the same code).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vellum::pdf::lexing {

// White space: NUL, tab, line feed, form feed, carriage return and space.
constexpr bool is_space(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}
// The white space that header and keyword checks accept; qpdf accepts more, which only makes a
// file that uses it read through qpdf.
constexpr bool is_plain_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool is_delimiter(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%': return true;
    default: return false;
  }
}
constexpr bool is_regular(unsigned char c) { return !is_space(c) && !is_delimiter(c); }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// A hexadecimal digit's value, or -1.
constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// pos past the white space and comments from it.
void skip_space(std::span<const std::uint8_t> data, std::size_t& pos);

// The run of regular bytes from pos (a number, a keyword, an operator, a name's text), pos past
// it.
std::string_view regular_run(std::span<const std::uint8_t> data, std::size_t& pos);

enum class StringEnd { Closed, Unterminated, BadDigit };

// The literal string whose '(' is at data[pos]: its bytes (escapes read, a raw CR LF or CR as a
// line feed) appended to *into, none kept when into is null, and pos past its ')'. Unterminated
// when the data ends first.
StringEnd read_literal_string(std::span<const std::uint8_t> data, std::size_t& pos, std::string* into);

// The hexadecimal string whose '<' is at data[pos], as read_literal_string (an odd last digit
// taken as followed by 0). BadDigit at a byte that is neither a digit nor white space.
StringEnd read_hex_string(std::span<const std::uint8_t> data, std::size_t& pos, std::string* into);

// The name whose first byte (past its '/') is at data[pos], #xx escapes read (but #00, which
// stays as written: a name holds no NUL), and pos past its last regular byte.
std::string read_name(std::span<const std::uint8_t> data, std::size_t& pos);

}  // namespace vellum::pdf::lexing
