#pragma once
// JSON text pieces shared by the writers and the reading errors.

#include <optional>
#include <string>
#include <string_view>

namespace vellum::records::detail {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
std::string valid_utf8(std::string_view text);

// An f32 as replies write it: shortest round trip, plain notation for a first significant digit
// at 10^-6 to 10^12 with at least one digit after the point, otherwise "1e-7" / "1.5e+13";
// "null" for NaN and infinities.
std::string json_f32_text(float value);

// The largest magnitude a number given as an f32 may have: the largest real a PDF may hold
// (about the largest float). A command's number beyond it is refused, never turned into an
// infinity that the writer cannot put in a file.
inline constexpr double kMaxF32Argument = 3.403e38;
inline constexpr std::string_view kF32WithinLimit = "f32 within ±3.403e38";

// A command's number as an f32: the nearest float, one between the largest float and the limit
// taken as the largest float; nothing beyond the limit.
std::optional<float> f32_within_limit(double value);

// A floating-point number as reading errors show it: shortest round trip in plain notation,
// always with a decimal point ("2.0", "0.1").
std::string found_float_text(double value);

}  // namespace vellum::records::detail
