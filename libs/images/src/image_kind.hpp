#pragma once
// What the decoding of an image XObject can tell from its dictionary alone, shared by the
// whole-image decoder and the one that reads rows.

#include <cstdint>
#include <optional>

#include "vellum/pdf/object.hpp"

namespace vellum::images::detail {

enum class Coding { Jpeg, Samples };

struct ImageKind {
  Coding coding = Coding::Samples;
  std::uint32_t width = 0;  // the dictionary's; a JPEG's own sizes count once it is read
  std::uint32_t height = 0;
  std::uint32_t components = 0;  // of samples; a JPEG's own count counts
};

// Nothing where decode_image_xobject gives nothing whatever the content: ImageMask true, any
// Decode, sizes that are no direct integers of 1 to 2^32 - 1, a filter other than DCT, Flate
// or LZW (or none), and samples of an unknown component count or not 8 bits each.
std::optional<ImageKind> image_kind(const pdf::Dictionary& dict, std::optional<std::uint32_t> components);

// The bytes width × height × components samples take, when that fits in 64 bits.
std::optional<std::uint64_t> sample_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t components);

}  // namespace vellum::images::detail
