#pragma once
// JPEG data to and from 8-bit samples (libjpeg-turbo). Neither call reports why it failed: a
// caller that cannot decode or encode an image leaves it as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum::images {

// Interleaved 8-bit samples, rows top to bottom without padding: width × height × components.
struct JpegSamples {
  std::vector<std::uint8_t> samples;
  std::uint32_t components = 0;  // 1 (gray) or 3 (RGB)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The most samples a JPEG may decode to; its header's sizes are checked before anything is
// allocated, so a forged header cannot ask for gigabytes.
inline constexpr std::uint64_t kMaxJpegSamples = std::uint64_t{256} << 20;

// Decodes gray JPEGs to 1 component and every colour JPEG to RGB: YCbCr as the decoder
// converts it, CMYK and YCCK through CMYK (Adobe's inverted form recognised by its marker).
// Nothing for data the decoder refuses or that exceeds kMaxJpegSamples.
std::optional<JpegSamples> decode_jpeg(std::span<const std::uint8_t> data);

// A baseline JPEG of gray (1 component) or RGB (3 components) samples at quality 1 to 100 (a
// value out of range is held to it). Nothing for another component count, a side of 0 or above
// 65,535 pixels (the decoder's own limit is 65,500), samples of the wrong length, or an encoder
// failure.
std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> samples, std::uint32_t components,
                                                     std::uint32_t width, std::uint32_t height, int quality);

}  // namespace vellum::images
