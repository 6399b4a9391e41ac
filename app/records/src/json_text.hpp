#pragma once
// JSON text pieces shared by the writers and the reading errors.

#include <string>
#include <string_view>

namespace vellum::records::detail {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
std::string valid_utf8(std::string_view text);

// An f32 as replies write it: shortest round trip, plain notation for a first significant digit
// at 10^-6 to 10^12 with at least one digit after the point, otherwise "1e-7" / "1.5e+13";
// "null" for NaN and infinities.
std::string json_f32_text(float value);

// A floating-point number as reading errors show it: shortest round trip in plain notation,
// always with a decimal point ("2.0", "0.1").
std::string found_float_text(double value);

}  // namespace vellum::records::detail
