/*
 * Turns single values into JSON text and repairs text that is not well-formed UTF-8. The writers
 * append to a string the caller owns and add no separators, so commas, colons and braces are the
 * caller's job. One UTF-8 scanner serves both the plain repair and the quoted string writer, so
 * the two replace the same bytes in the same way. Float text comes in two styles: the one replies
 * carry is left to the number utilities, and the one error messages show is laid out here from
 * scientific digits.
 */
#include "json_text.hpp"

#include "record_codec.hpp"
#include "vellum/util/numbers.hpp"

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace vellum::records::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart (at least 1).
std::size_t utf8_sequence(std::string_view text, std::size_t pos, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte only; later bytes use 0x80 to 0xBF. Raising the lower
  // bound for E0 and F0 keeps out overlong forms: E0 80 80 fails at its second byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so just
    // this one byte is given up.
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    // Running off the end counts as ill-formed too. The failing byte is left out of `bad` because
    // it may start a sequence of its own: for E2 82 41 `bad` is 2, and 41 is then read as "A".
    if (pos + i >= text.size() || byte(pos + i) < lo || byte(pos + i) > hi) {
      bad = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = utf8_sequence(text, pos, bad);
    if (length != 0) {
      out.append(text.substr(pos, length));
      pos += length;
    } else {
      out.append(kReplacement);
      pos += bad;
    }
  }
  return out;
}

std::string json_f32_text(float value) { return util::format_json_f32(value); }

std::optional<float> f32_within_limit(double value) {
  // The limit lies slightly above FLT_MAX (about 3.4028e38), so 3.4029e38 passes here and is
  // brought down to FLT_MAX below.
  if (!std::isfinite(value) || std::fabs(value) > kMaxF32Argument) return std::nullopt;
  // A plain cast of a double beyond the largest float is undefined; such a value rounds to it.
  if (std::fabs(value) > static_cast<double>(FLT_MAX)) return std::signbit(value) ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(value);
}

std::string found_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits, laid out without an exponent: 1.8446744073709552e19 reads
  // "18446744073709552000.0", not the exact binary value.
  std::array<char, 64> buffer{};
  // The longest shortest-form double takes 24 characters, so the buffer cannot run out.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  std::string text;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    text += '-';
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  // For 1234.5 the scientific text is 1.2345e+03, which leaves digits 12345 and exponent 3.
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  // An explicit plus is stepped over before parsing, while a minus stays part of the number.
  const int exponent =
      static_cast<int>(util::parse_i64(sci[e + 1] == '+' ? sci.substr(e + 2) : sci.substr(e + 1)).value_or(0));
  const int count = static_cast<int>(digits.size());
  // The point belongs after exponent + 1 digits. When that is at or past the last digit, zeros
  // fill the gap: digits 12 with exponent 3 give 1200.0.
  if (exponent >= count - 1) {
    text += digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0') + ".0";
  } else if (exponent >= 0) {
    // Digits 12345 with exponent 3 split after the fourth digit: 1234.5.
    text += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
            digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    // Digits 15 with exponent -3 get two zeros after the point: 0.0015.
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return text;
}

void write_null(std::string& out) { out += "null"; }

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_uint(std::string& out, std::uint64_t value) {
  // A 64-bit integer needs at most 20 characters, sign included.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void write_int(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void write_f32(std::string& out, float value) { out += json_f32_text(value); }

void write_string(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < value.size()) {
    const auto c = static_cast<unsigned char>(value[pos]);
    // Non-ASCII text goes out as raw UTF-8, not as escapes.
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t length = utf8_sequence(value, pos, bad);
      if (length != 0) {
        out.append(value.substr(pos, length));
        pos += length;
      } else {
        out.append(kReplacement);
        pos += bad;
      }
      continue;
    }
    ++pos;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace vellum::records::detail
