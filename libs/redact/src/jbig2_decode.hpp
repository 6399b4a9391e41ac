#pragma once
// JBIG2-coded image data (the JBIG2Decode filter, data embedded as PDF holds it) undone into
// one-bit rows (jbig2_decode.cpp, over jbig2dec).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum::redact::detail {

// The rows of the stream's page, width × height of them (the page may be taller; rows past the
// height are not read), each (width + 7) / 8 bytes, a sample 1 for white as the filter gives
// them. globals are the segments of JBIG2Globals, empty without. Nothing for data jbig2dec
// cannot decode, a page of another width or fewer rows, or decoding that would hold more than
// limit bytes at once (the page, its dictionaries and the decoder's own state).
std::optional<std::vector<std::uint8_t>> jbig2_decode(std::span<const std::uint8_t> data,
                                                      std::span<const std::uint8_t> globals, std::uint32_t width,
                                                      std::uint32_t height, std::uint64_t limit);

}  // namespace vellum::redact::detail
