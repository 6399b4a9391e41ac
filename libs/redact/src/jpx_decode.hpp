#pragma once
// JPEG 2000 image data (the JPXDecode filter: a JP2 file or a bare codestream) undone into
// interleaved samples (jpx_decode.cpp, over OpenJPEG).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum::redact::detail {

// The colour the data says it is in (its JP2 header's, or none for a codestream).
enum class JpxColour : std::uint8_t { Unspecified, Gray, Rgb, Cmyk };

struct JpxImage {
  // Rows top to bottom, components interleaved, a byte a sample.
  std::vector<std::uint8_t> samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  // The opacity channel, a byte a sample, when the data holds one past its colours.
  std::vector<std::uint8_t> alpha;
  JpxColour colour = JpxColour::Unspecified;
};

struct JpxRequest {
  // The colour components to take (the image's ColorSpace says): the first ones the data holds;
  // without, those of its own colour.
  std::optional<std::uint32_t> components;
  bool want_alpha = false;      // SMaskInData: the opacity channel is read too
  bool ignore_palette = false;  // an Indexed ColorSpace reads the indices, not the palette's colours
  std::uint64_t limit = 0;      // the most bytes the decoded components may take (four a sample)
};

// Sample values are taken to bytes as readers draw them (a signed component shifted to unsigned
// first; more precise data rounded off to its top eight bits, less precise spread over the byte);
// components sampled more coarsely than the first are spread over its grid, and YCC data is
// turned into RGB. Nothing for data OpenJPEG cannot decode, fewer components than asked for, or
// a header whose components would take more than the limit (checked before decoding).
std::optional<JpxImage> jpx_decode(std::span<const std::uint8_t> data, const JpxRequest& request);

}  // namespace vellum::redact::detail
