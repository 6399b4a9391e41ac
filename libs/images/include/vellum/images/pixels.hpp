#pragma once
// Decoded samples: 8 bits each, interleaved, rows top to bottom without gaps.

#include <cstdint>
#include <vector>

namespace vellum::images {

struct Pixels {
  std::vector<std::uint8_t> samples;  // width * height * channels bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
};

}  // namespace vellum::images
