// Image streams to samples, colour-space component counts and filter names.

#include <limits>

#include "vellum/images/jpeg.hpp"
#include "vellum/images/samples.hpp"
#include "image_kind.hpp"

namespace vellum::images {
namespace {

// Turns an image XObject's dictionary and stream bytes into 8-bit samples, or into nothing when
// the combination is not handled. decode_image_xobject first asks image_kind for a verdict from
// the dictionary, then either decodes a JPEG or takes the content as finished samples after
// checking its length. image_kind in turn relies on image_filter_name for the filter.
// color_space_components stands apart: it derives a component count from a colour space, the kind
// of value image_kind needs for plain samples. Failure anywhere is an empty optional, never an
// exception thrown here on purpose.
std::optional<std::uint32_t> direct_side(const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  if (!value || !value->as_integer()) return std::nullopt;
  const std::int64_t side = *value->as_integer();
  if (side < 1 || side > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
  return static_cast<std::uint32_t>(side);
}

bool is_jpeg_filter(const std::string& name) { return name == "DCTDecode" || name == "DCT"; }
bool is_sample_filter(const std::optional<std::string>& name) {
  return !name || *name == "FlateDecode" || *name == "Fl" || *name == "LZWDecode" || *name == "LZW";
}

// The samples of a JPEG image: colour models other than gray and RGB turned into RGB, and no
// more than kMaxImageSamples of them, whatever its header claims.
std::optional<DecodedImage> decode_jpeg_image(std::span<const std::uint8_t> content) {
  auto jpeg =
      decode_jpeg(content, JpegDecodeOptions{.four_components = FourComponents::ToRgb, .limit = kMaxImageSamples});
  if (!jpeg || (jpeg->channels != 1 && jpeg->channels != 3)) return std::nullopt;
  // Sizes and channel count come from the decoded JPEG, so they may differ from the dictionary's
  // Width and Height.
  return DecodedImage{std::move(jpeg->samples), jpeg->channels, jpeg->width, jpeg->height, true};
}

}  // namespace

namespace detail {

std::optional<ImageKind> image_kind(const pdf::Dictionary& dict, std::optional<std::uint32_t> components) {
  if (const pdf::Object* mask = dict.get("ImageMask"); mask && mask->as_bool() && *mask->as_bool()) return std::nullopt;
  if (dict.contains("Decode")) return std::nullopt;
  auto width = direct_side(dict, "Width");
  auto height = direct_side(dict, "Height");
  if (!width || !height) return std::nullopt;
  const std::optional<std::string> filter = image_filter_name(dict);
  // Returns before the component and bit-depth checks because a JPEG carries both in its own
  // header; an unknown colour space therefore does not stop a JPEG.
  if (filter && is_jpeg_filter(*filter)) return ImageKind{Coding::Jpeg, *width, *height, 0};
  if (!is_sample_filter(filter) || !components) return std::nullopt;
  // An absent or non-integer BitsPerComponent counts as 8.
  if (const pdf::Object* bits = dict.get("BitsPerComponent"); bits && bits->as_integer() && *bits->as_integer() != 8)
    return std::nullopt;
  return ImageKind{Coding::Samples, *width, *height, *components};
}

std::optional<std::uint64_t> sample_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
  // At most 2^32 × 2^32 × 4: wider than 64 bits, so the product is taken in 128.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(width) * height * components;
  // With both sides at 2^32 - 1 and one component the product is 2^64 - 2^33 + 1 and still fits;
  // with three components it does not, and nothing is returned.
  if (bytes > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace detail

std::optional<DecodedImage> decode_image_xobject(const pdf::Dictionary& dict, std::span<const std::uint8_t> content,
                                                 std::optional<std::uint32_t> components) {
  const auto kind = detail::image_kind(dict, components);
  if (!kind) return std::nullopt;
  if (kind->coding == detail::Coding::Jpeg) return decode_jpeg_image(content);
  // The content must already have its Flate or LZW coding undone: a 10 × 4 image of 3 components
  // needs exactly 120 bytes. An empty result from sample_bytes compares unequal to any size, so an
  // overflow is refused here too.
  if (detail::sample_bytes(kind->width, kind->height, kind->components) != content.size()) return std::nullopt;
  return DecodedImage{std::vector<std::uint8_t>(content.begin(), content.end()), kind->components, kind->width,
                      kind->height, false};
}

std::optional<std::uint32_t> color_space_components(const pdf::Object& color_space, const Resolver& resolve) {
  // Held in a local because name, array and family below all point into it.
  const pdf::Object value = resolve(color_space);
  if (const pdf::Name* name = value.as_name()) {
    const std::string& n = name->bytes;
    if (n == "DeviceGray" || n == "CalGray" || n == "G") return 1;
    if (n == "DeviceRGB" || n == "CalRGB" || n == "RGB") return 3;
    if (n == "DeviceCMYK" || n == "CMYK") return 4;
    return std::nullopt;
  }
  const pdf::Array* array = value.as_array();
  if (!array || array->empty() || !(*array)[0].as_name()) return std::nullopt;
  const std::string& family = (*array)[0].as_name()->bytes;
  if (family == "CalGray") return 1;
  if (family == "CalRGB") return 3;
  // The profile is the array's second element, so a lone family name is not enough.
  if (family != "ICCBased" || array->size() < 2) return std::nullopt;
  const pdf::Object profile = resolve((*array)[1]);
  const pdf::Dictionary* dict = profile.dict_or_stream_dict();
  if (!dict || !dict->get("N")) return std::nullopt;
  const pdf::Object n = resolve(*dict->get("N"));
  if (!n.as_integer()) return std::nullopt;
  const std::int64_t count = *n.as_integer();
  // Other values of N, such as 2, give nothing.
  if (count == 1 || count == 3 || count == 4) return static_cast<std::uint32_t>(count);
  return std::nullopt;
}

std::optional<std::string> image_filter_name(const pdf::Dictionary& dict) {
  const pdf::Object* filter = dict.get("Filter");
  if (!filter) return std::nullopt;
  if (const pdf::Name* name = filter->as_name()) return name->bytes;
  // Filters are undone in array order, so the last one is what coded the image itself:
  // [ASCII85Decode DCTDecode] answers DCTDecode.
  if (const pdf::Array* array = filter->as_array(); array && !array->empty() && array->back().as_name())
    return array->back().as_name()->bytes;
  return std::nullopt;
}

}  // namespace vellum::images
