#pragma once
// Image-pixel redaction: the samples an area covers overwritten, the image written anew.

#include <cstdint>
#include <optional>
#include <span>

#include "vellum/pdf/object.hpp"
#include "vellum/redact/filter.hpp"

namespace vellum::redact {

// The most bytes the JBIG2 and JPEG 2000 decoders may hold for one image they redact (JBIG2's
// page, dictionaries and state, counted as allocated; JPEG 2000's components, four bytes a
// sample, counted from its header before decoding): an image that needs more goes whole.
inline constexpr std::uint64_t kMaxImageDecoderBytes = std::uint64_t{512} << 20;

// A sample counts as covered when an area reaches more than this share of a sample's width (or
// height) into it: an area whose edge falls on a sample's edge, give or take the rounding of
// mapping it into the image, leaves the sample beside it as it was.
inline constexpr double kSampleEdgeTolerance = 1e-6;

// The image (its dictionary and data as doc_stream_content gives them) with every sample that
// an area (in the image's unit square, y up) touches set to the fill: 0 for a soft mask
// (is_mask) and for four components, else 255. Nothing when the image cannot be decoded or
// encoded again.
std::optional<pdf::Stream> redact_image_pixels(const pdf::Dictionary& image, std::span<const std::uint8_t> data,
                                               std::span<const Area> areas, std::optional<std::uint8_t> components,
                                               bool is_mask);

}  // namespace vellum::redact
