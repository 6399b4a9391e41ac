#pragma once
// Sizes computed from outside input, checked before anything is allocated for them: a product
// that wraps around would let a short buffer pass as whole.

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

}  // namespace vellum::util
