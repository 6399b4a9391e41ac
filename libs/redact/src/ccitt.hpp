#pragma once
// Fax-coded image data (the CCITTFaxDecode filter) undone into one-bit rows (ccitt.cpp).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum::redact::detail {

// The filter's parameters, as its DecodeParms give them (their defaults when they do not).
struct FaxParams {
  int k = 0;  // < 0: two-dimensional lines only; 0: one-dimensional only; > 0: mixed, tagged
  bool byte_align = false;
  int columns = 1728;
  bool black_is_1 = false;
};

// The rows asked for, each (columns + 7) / 8 bytes, a sample 1 for white unless black is 1;
// nothing for data that runs out first or holds a code this reads no meaning in.
std::optional<std::vector<std::uint8_t>> ccitt_decode(std::span<const std::uint8_t> data, const FaxParams& params,
                                                      std::uint32_t rows);

}  // namespace vellum::redact::detail
