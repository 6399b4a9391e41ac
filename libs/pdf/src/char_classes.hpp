#pragma once
// PDF's character classes, as every parser of the library reads them.

namespace vellum::pdf::detail {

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

}  // namespace vellum::pdf::detail
