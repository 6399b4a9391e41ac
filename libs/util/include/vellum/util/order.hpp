#pragma once
// The total order of floats (IEEE 754 totalOrder): -NaN < -inf < ... < -0 < +0 < ... < +inf <
// +NaN. Sorting by a float key with it never gives std::sort an inconsistent comparison, and
// NaN keys (as the hardware makes them, positive) sort last.

#include <bit>
#include <cstdint>

namespace vellum::util {

// A signed integer whose order is the total order of the floats.
constexpr std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

constexpr bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

}  // namespace vellum::util
