#pragma once
// Locale-independent number text. GTK sets the process locale from the environment, so
// printf, strtod and iostreams may read and write "0,5"; every number that goes into or comes
// out of a file or a message is formatted and parsed here, with std::to_chars/std::from_chars.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::util {

// The largest magnitude a PDF real may have: the format's implementation limit (about
// 3.403e38) is the largest float.
inline constexpr float kMaxPdfReal = std::numeric_limits<float>::max();

// A PDF real: text that reads back as the same float, in fixed notation (never an exponent) and
// always with a decimal point, so no reader takes it for an integer (a whole real of 2^63 or
// more would overflow one): 0.1f -> "0.1", 612.0f -> "612.0", 1e-7f -> "0.0000001",
// 1e20f -> "100000002004087734272.0". Infinities are clamped to +-kMaxPdfReal; NaN and -0
// give "0.0".
std::string format_real(float value);

// Shortest text that reads back as the same double, in fixed notation, with "-0" kept as it is:
// 1234.5 -> "1234.5", 0.125 -> "0.125", -0.0 -> "-0", 1e-7 -> "0.0000001". NaN and infinities
// give "0".
std::string format_shortest_fixed(double value);

// The value of a PDF real's text (optional sign, digits with at most one point, no exponent),
// rounded once to the nearest float; magnitudes beyond kMaxPdfReal are clamped to it and ones
// too small for a float become 0. Nothing for other text.
std::optional<float> parse_real(std::string_view text);

// Fixed number of decimals with trailing zeros and a trailing point removed; "-0" is "0".
// format_trimmed(1.5, 3) -> "1.5", format_trimmed(2.0, 3) -> "2", format_trimmed(-0.0001, 3) -> "0".
std::string format_trimmed(double value, int decimals);

// Fixed number of decimals, kept as they stand: format_fixed(0.5, 2) -> "0.50".
std::string format_fixed(double value, int decimals);

// Shortest text that reads back as the same float, as messages show a value: fixed notation,
// "-0" kept, and "NaN", "inf" and "-inf" for the values that have no digits. 2.0f -> "2".
std::string format_display_f32(float value);

// Shortest round-trip text of a float as our JSON replies write it: plain notation with at least
// one digit after the point while the first significant digit's exponent is from -6 to 12
// ("612.0", "0.1"), else exponent notation with a signed exponent ("1e-7", "1.5e+13"); NaN and
// infinities as null.
std::string format_json_f32(float value);

std::string format_int(std::int64_t value);

// The rounded value (halves away from zero) as an integer; NaN gives 0 and values beyond the
// range saturate.
std::int64_t saturating_round(double value);
std::string format_uint(std::uint64_t value);

enum class HexDigits { Lower, Upper };
// Hexadecimal, without prefix, zero-padded to at least min_digits: format_hex(255) -> "ff",
// format_hex(1, 4, HexDigits::Upper) -> "0001".
std::string format_hex(std::uint64_t value, int min_digits = 1, HexDigits letters = HexDigits::Lower);

// Whole-text parses: the text must be exactly one number (no blanks, no trailing bytes).
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

}  // namespace vellum::util
