#pragma once
// Sizes computed from outside input, checked before anything is allocated for them: a product
// that wraps around would let a short buffer pass as whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace vellum::util {

// The bytes of a width × height RGBA bitmap (4 a pixel); nothing when that does not fit in 64
// bits. Two 32-bit sides always multiply within 64 bits; only the four may carry past 2^64.
constexpr std::optional<std::uint64_t> rgba_byte_count(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4) return std::nullopt;
  return pixels * 4;
}

// Counts and totals for replies and summaries, which stop at their type's largest value rather
// than wrap.
constexpr std::uint32_t count32(std::size_t count) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace vellum::util
