/*
 * Converts numbers to text and back without regard to the locale, on top of to_chars and
 * from_chars. The formatters mostly share to_text and then adjust its result: a forced ".0",
 * trimmed zeros, a dropped minus or padding. json_real lays out its digits itself. The parsers
 * accept a text only as a whole and return nullopt otherwise, though parse_real clamps numbers
 * outside the float range instead of refusing them.
 */
#include "vellum/util/numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vellum::util {
namespace {

// The extra arguments go to to_chars as they are: a format, a precision or a base. Text that does
// not fit the buffer gives "0", never a cut number.
template <typename T, typename... Args>
std::string to_text(T value, Args... args) {
  std::array<char, 512> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, args...);
  if (result.ec != std::errc{}) return "0";
  return std::string(buffer.data(), result.ptr);
}

void trim_fraction(std::string& text) {
  // Without a point the zeros are part of the whole number, so "100" must stay; "1.500" becomes
  // "1.5" and "2.000" becomes "2".
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

// Removes the minus when only zeros and a point follow it: "-0.00" becomes "0.00", while "-0.01"
// stays.
void drop_negative_zero(std::string& text) {
  if (text.size() > 1 && text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
}

// Plain decimals for moderate exponents (with ".0" after whole numbers), otherwise exponent
// notation with a signed exponent: "1e+30", "1.5e-7". Replies carry thousands of these (a page
// size each), so the text is put together in place.
template <typename T>
std::string json_real(T value, int max_point, int min_point) {
  if (!std::isfinite(value)) return "null";
  // A whole number below 2^mantissa-bits has exactly its own digits as its shortest form.
  constexpr T kExactWhole = T(std::uint64_t{1} << std::numeric_limits<T>::digits);
  // This shortcut covers most whole values without parsing an exponent. The cast to int64_t is
  // exact here, and the sign is written apart because the integer would lose it for -0.0, which
  // gives "-0.0".
  if (std::fabs(value) < kExactWhole && std::trunc(value) == value) {
    std::array<char, 32> text{};
    char* end = text.data();
    if (std::signbit(value)) *end++ = '-';
    // The last two places of the buffer are held back for ".0".
    end = std::to_chars(end, text.data() + text.size() - 2, static_cast<std::int64_t>(std::fabs(value))).ptr;
    *end++ = '.';
    *end++ = '0';
    return std::string(text.data(), end);
  }
  std::array<char, 64> sci{};  // "-1.2345e+03", shortest digits
  const char* sci_end = std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific).ptr;
  const char* pos = sci.data();
  std::string out;
  out.reserve(32);
  if (*pos == '-') {
    out += '-';
    ++pos;
  }
  std::array<char, 48> digit_buffer{};
  int length = 0;
  for (; pos < sci_end && *pos != 'e'; ++pos)
    if (*pos != '.') digit_buffer[static_cast<std::size_t>(length++)] = *pos;
  ++pos;  // 'e'
  const bool negative_exponent = *pos == '-';
  ++pos;  // the exponent's sign
  int exponent = 0;
  for (; pos < sci_end; ++pos) exponent = exponent * 10 + (*pos - '0');
  if (negative_exponent) exponent = -exponent;
  while (length > 1 && digit_buffer[static_cast<std::size_t>(length - 1)] == '0') --length;
  const std::string_view digits(digit_buffer.data(), static_cast<std::size_t>(length));
  // kk is the place of the decimal point counted from the first digit. For 123.456 the digits are
  // "123456", the exponent is 2, kk is 3 and k is -3, so the point goes after the third digit.
  const int kk = exponent + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;    // exponent of the last digit
  // k zeros fill the gap between the last digit and the point: 2e9 has one digit and kk 10, so
  // nine zeros follow.
  if (0 <= k && kk <= max_point) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_point) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (min_point < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    // A negative exponent brings its own minus from to_text, so only the plus is added here.
    out += kk - 1 < 0 ? "e" : "e+";
    out += to_text(kk - 1);
  }
  return out;
}

}  // namespace

// The result has a point, has no exponent and is finite: NaN gives "0.0", an infinity is clamped
// to kMaxPdfReal with its sign, and -0.0 loses its minus.
std::string format_real(float value) {
  if (std::isnan(value)) return "0.0";
  if (std::isinf(value)) value = std::copysign(kMaxPdfReal, value);
  std::string text = to_text(value, std::chars_format::fixed);
  drop_negative_zero(text);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string format_display_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return to_text(value, std::chars_format::fixed);
}

std::string format_shortest_fixed(double value) {
  if (!std::isfinite(value)) return "0";
  return to_text(value, std::chars_format::fixed);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0.
std::int64_t saturating_round(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The literal rounds to 2^63 as a double, one past INT64_MAX. Such a value must be caught before
  // the cast, which would be undefined for it.
  if (rounded >= 9223372036854775807.0) return INT64_MAX;
  if (rounded <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(rounded);
}

std::optional<float> parse_real(std::string_view text) {
  // One sign at most; from_chars takes no plus.
  if (!text.empty() && text.front() == '+' && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view body = text.substr(negative ? 1 : 0);
  bool point = false, digit = false;
  // Checked by hand because from_chars would also take "inf" and "nan". "4." and ".5" pass; an
  // exponent, a second point or a lone "." does not.
  for (char c : body) {
    if (c == '.' && !point)
      point = true;
    else if (c >= '0' && c <= '9')
      digit = true;
    else
      return std::nullopt;
  }
  if (!digit) return std::nullopt;
  float value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large when a digit before the point is not zero, else too small for a float.
    const bool large = body.substr(0, body.find('.')).find_first_not_of('0') != std::string_view::npos;
    const float magnitude = large ? kMaxPdfReal : 0.0f;
    return negative ? -magnitude : magnitude;
  }
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_trimmed(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  // Trimming comes first and the sign after it: -0.004 with two decimals goes from "-0.00" to "-0"
  // to "0".
  std::string text = to_text(value, std::chars_format::fixed, decimals);
  trim_fraction(text);
  drop_negative_zero(text);
  return text;
}

// Keeps the trailing zeros and also the minus of a value that rounds to zero: -0.004 with two
// decimals is "-0.00".
std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  return to_text(value, std::chars_format::fixed, decimals);
}

// Plain decimals run up to 13 digits before the point and down to 0.000001; 1e13 becomes "1e+13"
// and 1.5e-7 stays in exponent form.
std::string format_json_f32(float value) { return json_real(value, 13, -6); }

std::string format_int(std::int64_t value) { return to_text(value); }
std::string format_uint(std::uint64_t value) { return to_text(value); }

std::string format_hex(std::uint64_t value, int min_digits, HexDigits letters) {
  std::string text = to_text(value, 16);
  if (letters == HexDigits::Upper)
    for (char& c : text)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  // Pads and never cuts: 0xA with four digits gives "000a", and a longer number keeps its digits.
  if (static_cast<int>(text.size()) < min_digits)
    text.insert(0, static_cast<std::size_t>(min_digits) - text.size(), '0');
  return text;
}

// The pointer check refuses trailing characters. Leading white space, a plus sign and numbers out
// of range fail as well.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Exponents are accepted, and so are "inf" and "nan", so a result need not be finite.
std::optional<double> parse_f64(std::string_view text) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace vellum::util
