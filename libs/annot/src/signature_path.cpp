/*
 * Converts signature paths between text and PathCommand lists. The parser holds one command letter
 * and the numbers read since; the next letter, or the end of the text, sends both through
 * flush_path_command, which checks the count and emits the command. Number tokens are cut out
 * first, then checked against the grammar, and only then converted, so the conversion can count on
 * well-formed input. The formatter writes the same letters in the same order of numbers, so its
 * output can be parsed again.
 */
#include <charconv>
#include <cmath>
#include <optional>

#include "vellum/annot/signature.hpp"
#include "vellum/util/char_escape.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::annot {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_number(char c) { return is_digit(c) || c == '-' || c == '.'; }

// The end of the number token that starts at pos: digits, points, "e", and a "-" right after an
// "e". Whatever stops it is the next token.
std::size_t number_token_end(std::string_view text, std::size_t pos) {
  // The first character is taken unseen, since the caller has checked it with starts_number. A
  // token is therefore never empty and the parser always moves on.
  std::size_t end = pos + 1;
  while (end < text.size()) {
    const char c = text[end];
    // A minus stays in the token only after an "e": "1-2" is cut into "1" and "-2", while "1e-2"
    // stays whole. "1.2.3" is also kept whole here and refused later by is_decimal.
    if (is_digit(c) || c == '.' || c == 'e' || (c == '-' && text[end - 1] == 'e')) {
      ++end;
    } else {
      break;
    }
  }
  return end;
}

// True for the decimal grammar: optional minus, digits with at most one point (at least one
// digit in all), optional "e" with an optional minus and at least one digit.
bool is_decimal(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && token[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < token.size() && token[i] != 'e'; ++i) {
    if (is_digit(token[i])) {
      ++digits;
    } else if (token[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Lets "5." and ".5" through but stops "-", "." and "-.", which have no digit at all.
  if (digits == 0) return false;
  if (i == token.size()) return true;
  ++i;  // the "e"
  if (i < token.size() && token[i] == '-') ++i;
  if (i == token.size()) return false;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return false;
  }
  return true;
}

// The nearest float to a token of the decimal grammar; an infinity when it lies beyond the
// float range, a signed zero when it is too small for one.
float nearest_float(std::string_view token) {
  float value = 0;
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // Both tests are needed: from_chars can succeed on a prefix, and only a fully consumed token
  // counts.
  if (ec == std::errc{} && ptr == token.data() + token.size()) return value;
  // Out of range: overflow or underflow. A wider type tells which.
  long double wide = 0;
  const auto [wptr, wec] = std::from_chars(token.data(), token.data() + token.size(), wide);
  const bool negative = token.front() == '-';
  if (wec == std::errc{} && wptr == token.data() + token.size()) {
    // The token is known to be outside the float range, so comparing with 1 is enough to tell the
    // side: 1e-60 gives zero and 1e60 gives infinity.
    if (std::fabs(wide) < 1.0L) return negative ? -0.0f : 0.0f;
    return negative ? -INFINITY : INFINITY;
  }
  // Beyond even that: the exponent's sign decides.
  const std::size_t e = token.find('e');
  // For a token such as "1e-99999", which may not fit the wider type either, the minus after the
  // "e" marks it as too small.
  const bool tiny = e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-';
  if (tiny) return negative ? -0.0f : 0.0f;
  return negative ? -INFINITY : INFINITY;
}

// Turns the pending letter and its numbers into one command and leaves both empty for the next.
// With nothing pending and no numbers, as before the first letter, it succeeds without adding
// anything.
std::expected<void, AnnotError> flush_path_command(std::optional<char>& pending, std::vector<float>& numbers,
                                                   std::vector<PathCommand>& commands) {
  if (!pending) {
    if (!numbers.empty()) return std::unexpected(AnnotError::bad_signature_path("numbers before any command"));
    return {};
  }
  const char letter = *pending;
  const std::size_t n = numbers.size();
  // The count must match exactly and a letter is not repeated implicitly: "L 1 2 3 4" is refused
  // as L with 4 numbers instead of giving two lines.
  if ((letter == 'M' || letter == 'L') && n == 2) {
    if (letter == 'M') {
      commands.emplace_back(MoveTo{numbers[0], numbers[1]});
    } else {
      commands.emplace_back(LineTo{numbers[0], numbers[1]});
    }
  } else if (letter == 'C' && n == 6) {
    commands.emplace_back(CurveTo{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]});
  } else if (letter == 'Z' && n == 0) {
    commands.emplace_back(Close{});
  } else {
    return std::unexpected(
        AnnotError::bad_signature_path(std::string(1, letter) + " with " + util::format_uint(n) + " numbers"));
  }
  numbers.clear();
  pending.reset();
  return {};
}

}  // namespace

// Shared by the path text and the content stream of build_vector_signature, so both write
// coordinates with the same precision.
std::string signature_format_number(float value) { return util::format_trimmed(static_cast<double>(value), 4); }

std::expected<std::vector<PathCommand>, AnnotError> parse_signature_path(std::string_view text) {
  std::optional<char> pending;
  std::vector<float> numbers;
  std::vector<PathCommand> commands;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_separator(c)) {
      ++pos;
    } else if (c == 'M' || c == 'L' || c == 'C' || c == 'Z') {
      // A letter completes the command before it, so its own numbers are still to come when it
      // becomes pending.
      if (auto flushed = flush_path_command(pending, numbers, commands); !flushed) {
        return std::unexpected(std::move(flushed.error()));
      }
      pending = c;
      ++pos;
    } else if (starts_number(c)) {
      const std::size_t end = number_token_end(text, pos);
      const std::string_view token = text.substr(pos, end - pos);
      if (!is_decimal(token)) {
        return std::unexpected(AnnotError::bad_signature_path("not a number: " + std::string(token)));
      }
      const float value = nearest_float(token);
      // Overflow is refused here, while a number too small for a float has become a zero and is
      // accepted.
      if (!std::isfinite(value)) return std::unexpected(AnnotError::bad_signature_path("not a finite number"));
      numbers.push_back(value);
      pos = end;
    } else {
      // Decodes a whole code point, so the message quotes the full character and not just its
      // first byte.
      const char32_t unexpected = util::next_code_point(text, pos);
      return std::unexpected(AnnotError::bad_signature_path("unexpected " + util::quote_char(unexpected)));
    }
  }
  // No letter follows the last command, so it would be lost without this flush.
  if (auto flushed = flush_path_command(pending, numbers, commands); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  // One command other than Close is enough. An empty text, or one with nothing but "Z", has no
  // geometry.
  for (const PathCommand& command : commands) {
    if (!std::holds_alternative<Close>(command)) return commands;
  }
  return std::unexpected(AnnotError::no_geometry());
}

std::string format_signature_path(std::span<const PathCommand> commands) {
  std::string out;
  // Puts spaces between the numbers but none after the letter, which the parser accepts because a
  // letter is a token by itself.
  auto numbers = [&out](std::initializer_list<float> values) {
    bool first = true;
    for (float v : values) {
      if (!first) out += ' ';
      out += signature_format_number(v);
      first = false;
    }
  };
  for (const PathCommand& command : commands) {
    if (!out.empty()) out += ' ';
    if (const auto* m = std::get_if<MoveTo>(&command)) {
      out += 'M';
      numbers({m->x, m->y});
    } else if (const auto* l = std::get_if<LineTo>(&command)) {
      out += 'L';
      numbers({l->x, l->y});
    } else if (const auto* c = std::get_if<CurveTo>(&command)) {
      out += 'C';
      numbers({c->x1, c->y1, c->x2, c->y2, c->x, c->y});
    } else {
      out += 'Z';
    }
  }
  return out;
}

}  // namespace vellum::annot
