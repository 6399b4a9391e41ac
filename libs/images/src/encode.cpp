// Samples to new image streams.

#include "vellum/images/jpeg.hpp"
#include "vellum/images/samples.hpp"
#include "vellum/pdf/compression.hpp"

namespace vellum::images {

namespace {
constexpr std::uint32_t kJfifDensity = 72;
}  // namespace

pdf::Dictionary image_dict_for_samples(const pdf::Dictionary& dict, std::uint32_t width, std::uint32_t height) {
  pdf::Dictionary out = dict;
  out.set("Width", pdf::Object(static_cast<std::int64_t>(width)));
  out.set("Height", pdf::Object(static_cast<std::int64_t>(height)));
  out.set("BitsPerComponent", pdf::Object(8));
  out.remove("DecodeParms");
  return out;
}

std::optional<pdf::Stream> encode_jpeg_stream(const pdf::Dictionary& dict, const DecodedImage& image,
                                              std::uint8_t quality) {
  if (image.components != 1 && image.components != 3) return std::nullopt;
  // The JFIF density plays no part inside a PDF, where the page's matrix sizes the image.
  auto jpeg = encode_jpeg(image.samples, image.width, image.height, static_cast<std::uint8_t>(image.components),
                          quality, kJfifDensity);
  if (!jpeg) return std::nullopt;
  pdf::Stream stream;
  stream.dict = image_dict_for_samples(dict, image.width, image.height);
  stream.dict.set("Filter", pdf::Object::name("DCTDecode"));
  stream.dict.set("ColorSpace", pdf::Object::name(image.components == 1 ? "DeviceGray" : "DeviceRGB"));
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(jpeg->size())));
  stream.set_bytes(std::move(*jpeg));
  return stream;
}

pdf::Stream encode_flate_image(const pdf::Dictionary& dict, const DecodedImage& image) {
  pdf::Stream stream;
  stream.dict = image_dict_for_samples(dict, image.width, image.height);
  stream.dict.remove("Filter");
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(image.samples.size())));
  stream.set_bytes(image.samples);
  pdf::deflate_stream(stream);
  return stream;
}

}  // namespace vellum::images
