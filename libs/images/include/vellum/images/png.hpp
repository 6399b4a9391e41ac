#pragma once
// PNG through libpng. Encoding writes 8-bit gray, gray-alpha, RGB or RGBA with fast deflate,
// adaptive row filters (or none, when asked) and no ancillary chunks; decoding expands palettes,
// transparency chunks and low bit depths and scales 16-bit samples to 8.
//
// Ownership: the answers own their bytes. Nothing is kept between calls; safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellum/images/pixels.hpp"

namespace vellum::images {

// How the rows are prepared for deflate.
enum class PngRows {
  // Each row with the filter that suits it best (libpng's pick of all five): the smallest files
  // for photographs.
  Adaptive,
  // Every row as it is (filter type None), deflated a little harder: a third of the time, and
  // files no larger for rendered pages of text and drawing, whose runs of one colour deflate
  // well unfiltered (photographs come out some five per cent larger).
  Unfiltered,
};

struct PngOptions {
  PngRows rows{};  // Adaptive
};

// The PNG file of width x height pixels of `channels` samples (1 to 4). None when the buffer
// is not exactly width * height * channels bytes, a side is 0, or libpng fails.
std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> samples, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t channels,
                                                    const PngOptions& options = {});

// At most this many bytes are allocated for a decoded picture.
inline constexpr std::uint64_t kPngDecodeLimit = 512ull << 20;

// The picture as 8-bit RGBA (colour pictures, palettes included) or gray-alpha (gray pictures);
// alpha is 255 where the file has none. None for anything libpng refuses, a truncated file, or
// a picture whose decoded size (checked from its header before anything is allocated) would
// exceed kPngDecodeLimit. Width and height are not limited otherwise.
std::optional<Pixels> decode_png(std::span<const std::uint8_t> file);

}  // namespace vellum::images
