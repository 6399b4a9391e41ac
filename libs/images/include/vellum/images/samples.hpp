#pragma once
// Image XObjects to and from plain pixel samples: decoding an image's stream, the colour
// components of its colour space, area-average reduction, the photographic test, and new image
// streams in JPEG (DCTDecode) or deflate (FlateDecode).
//
// Nothing here changes a document or reports why it failed: an image that cannot be decoded
// or encoded is an absent result, and the caller leaves that image as it was. Dictionaries and
// streams are copies; the only document access is through the resolver a caller hands to
// color_space_components.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/pdf/object.hpp"

namespace vellum::images {

// The most samples (bytes) an image XObject's JPEG data may decode to; its header's sizes are
// checked before anything is allocated, so a forged header cannot ask for gigabytes.
inline constexpr std::uint64_t kMaxImageSamples = std::uint64_t{256} << 20;

// Interleaved 8-bit samples, rows top to bottom as the image stores them, without padding:
// samples.size() == width × height × components.
struct DecodedImage {
  std::vector<std::uint8_t> samples;
  std::uint32_t components = 0;  // 1, 3 or 4
  std::uint32_t width = 0;       // at least 1
  std::uint32_t height = 0;      // at least 1
  bool from_jpeg = false;        // decoded from DCTDecode data; a reduced copy keeps its source's flag
};

// Decodes an image XObject: dict is its stream dictionary, content its data as the object
// model decodes it through the stream's filters (JPEG data stays as stored), components the
// count of its ColorSpace when known (1 for a soft mask). Nothing for ImageMask true, any
// Decode entry, a Width or Height that is not a direct integer from 1 to 2^32 - 1, a filter
// other than DCTDecode (the JPEG's own sizes then count), FlateDecode, LZWDecode (or their
// abbreviations) or none, and for unfiltered samples that are not 8 bits each or whose length is
// not Width × Height × components.
std::optional<DecodedImage> decode_image_xobject(const pdf::Dictionary& dict, std::span<const std::uint8_t> content,
                                                 std::optional<std::uint32_t> components);

// Turns a value into the object it stands for: a reference followed through the document (a
// copy of its target), anything else a copy of itself.
using Resolver = std::function<pdf::Object(const pdf::Object&)>;

// 1, 3 or 4 for the device, calibrated and ICCBased colour spaces (an ICC stream's N of 1, 3
// or 4); nothing for every other value (Indexed, Separation, DeviceN, Lab, Pattern, ...).
std::optional<std::uint32_t> color_space_components(const pdf::Object& color_space, const Resolver& resolve);

// The filter name that decides how an image is decoded: Filter as stored (not resolved), a name
// or an array's last element when that is a name; nothing otherwise.
std::optional<std::string> image_filter_name(const pdf::Dictionary& dict);

// A copy of dict with Width and Height set, BitsPerComponent 8 and no DecodeParms.
pdf::Dictionary image_dict_for_samples(const pdf::Dictionary& dict, std::uint32_t width, std::uint32_t height);

// A baseline JPEG image stream of 1- or 3-component samples at quality 1 to 100, with Filter
// DCTDecode and ColorSpace DeviceGray or DeviceRGB in image_dict_for_samples of dict. Nothing
// for 4 components or an encoder failure (a side above 65,535 pixels among them).
std::optional<pdf::Stream> encode_jpeg_stream(const pdf::Dictionary& dict, const DecodedImage& image,
                                              std::uint8_t quality);

// The samples as an image stream in image_dict_for_samples of dict, without Filter (ColorSpace
// kept), deflated where that saves at least 20 bytes (pdf::deflate_stream). Never fails.
pdf::Stream encode_flate_image(const pdf::Dictionary& dict, const DecodedImage& image);

// One destination index of an axis: the first source index it covers and the weights of the
// source indices it covers, in order, summing to 1.
struct AxisWeights {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// The weights of every destination index of one axis (source and destination at least 1).
std::vector<AxisWeights> area_average_weights(std::uint32_t source, std::uint32_t destination);

// The image reduced by area averaging to width × height (0 taken as 1, more than the source as
// the source's size), values rounded half away from zero; components and from_jpeg kept.
DecodedImage downsample_area_average(const DecodedImage& image, std::uint32_t width, std::uint32_t height);

// True for JPEG-born images and for images whose sampled pixels (at most about 16,384 of
// them) take more than 128 distinct values (1 component) or 256 (3 or 4 components).
bool looks_photographic(const DecodedImage& image);

}  // namespace vellum::images
