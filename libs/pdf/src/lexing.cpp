/*
 * Byte-level scanners for PDF syntax that share one convention: the caller owns the cursor pos,
 * and each function advances it past what it consumed. The two string readers expect pos on the
 * opening delimiter and step over it unchecked. They report how the string ended and append
 * decoded bytes to into, which may be null when only the extent matters.
 */
#include "vellum/pdf/lexing.hpp"

namespace vellum::pdf::lexing {

void skip_space(std::span<const std::uint8_t> data, std::size_t& pos) {
  while (pos < data.size()) {
    if (is_space(data[pos])) {
      ++pos;
    } else if (data[pos] == '%') {
      while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
}

std::string_view regular_run(std::span<const std::uint8_t> data, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < data.size() && is_regular(data[pos])) ++pos;
  // The view points into data, so it is valid only as long as those bytes are; it is empty when
  // pos is not on a regular byte.
  return {reinterpret_cast<const char*>(data.data()) + start, pos - start};
}

StringEnd read_literal_string(std::span<const std::uint8_t> data, std::size_t& pos, std::string* into) {
  // Yields 0 past the end, which matches neither a line feed nor an octal digit, so lookahead
  // needs no bounds check.
  const auto peek = [&] { return pos < data.size() ? data[pos] : std::uint8_t{0}; };
  ++pos;  // (
  int open = 1;
  while (pos < data.size()) {
    std::uint8_t c = data[pos++];
    if (c == '(') {
      // Nested parentheses belong to the string and fall through to the push; only the one that
      // brings open to 0 is dropped.
      ++open;
    } else if (c == ')') {
      if (--open == 0) return StringEnd::Closed;
    } else if (c == '\r') {
      // CR and CR LF both become a single line feed.
      if (peek() == '\n') ++pos;
      c = '\n';
    } else if (c == '\\') {
      if (pos >= data.size()) break;
      const std::uint8_t e = data[pos++];
      switch (e) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case '\r':
          if (peek() == '\n') ++pos;
          // A backslash before a line break joins the lines: continue goes back to the while loop
          // and skips the push.
          continue;
        case '\n': continue;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            // Takes at most two more octal digits, so \101 gives 65; \400 gives 256, which the
            // mask reduces to 0.
            for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) value = value * 8 + (data[pos++] - '0');
            c = static_cast<std::uint8_t>(value & 0xFF);
          } else {
            c = e;
          }
      }
    }
    if (into) into->push_back(static_cast<char>(c));
  }
  return StringEnd::Unterminated;
}

StringEnd read_hex_string(std::span<const std::uint8_t> data, std::size_t& pos, std::string* into) {
  ++pos;  // <
  int pending = -1;
  while (pos < data.size()) {
    const std::uint8_t c = data[pos++];
    if (c == '>') {
      // An odd final digit counts as the high half: <7> yields 0x70.
      if (pending >= 0 && into) into->push_back(static_cast<char>(pending * 16));
      return StringEnd::Closed;
    }
    if (is_space(c)) continue;
    const int value = hex_value(c);
    if (value < 0) return StringEnd::BadDigit;
    if (pending < 0) {
      pending = value;
    } else {
      if (into) into->push_back(static_cast<char>(pending * 16 + value));
      pending = -1;
    }
  }
  return StringEnd::Unterminated;
}

std::string read_name(std::span<const std::uint8_t> data, std::size_t& pos) {
  const auto at = [&](std::size_t i) { return i < data.size() ? data[i] : std::uint8_t{0}; };
  std::string bytes;
  while (pos < data.size() && is_regular(data[pos])) {
    const std::uint8_t c = data[pos];
    const int high = c == '#' ? hex_value(at(pos + 1)) : -1;
    const int low = c == '#' ? hex_value(at(pos + 2)) : -1;
    // #42 becomes B, while #00 or a # without two hex digits keeps the # as an ordinary byte.
    if (high >= 0 && low >= 0 && high + low > 0) {
      bytes.push_back(static_cast<char>(high * 16 + low));
      pos += 3;
    } else {
      bytes.push_back(static_cast<char>(c));
      ++pos;
    }
  }
  return bytes;
}

}  // namespace vellum::pdf::lexing
