#pragma once
// Number helpers of the editing rules: max and min that ignore a NaN operand, and a double
// truncated to a 64-bit integer with the ends saturated (NaN as 0).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vellum::textedit::detail {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline double nan_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}
inline double nan_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

inline std::int64_t truncated_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace vellum::textedit::detail
