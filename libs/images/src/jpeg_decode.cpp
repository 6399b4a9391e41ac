// JPEG decoding. The work between setjmp and the end of the decode makes no objects with
// destructors: libjpeg's error exit jumps back over that stretch.

#include <cstring>

#include "jpeg_error.hpp"
#include "vellum/images/jpeg.hpp"

namespace vellum::images {
namespace {

// CMYK samples (as stored, or inverted as Adobe writes them) to RGB in place of them.
std::vector<std::uint8_t> cmyk_to_rgb(const std::vector<std::uint8_t>& cmyk, bool inverted) {
  std::vector<std::uint8_t> rgb(cmyk.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < cmyk.size(); i += 4, o += 3) {
    // Amounts of ink left unused (255 = none of that ink).
    const unsigned k = inverted ? cmyk[i + 3] : 255u - cmyk[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[i + c] : 255u - cmyk[i + c];
      rgb[o + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
  }
  return rgb;
}

struct RawDecode {
  std::vector<std::uint8_t> samples;
  std::uint32_t components = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool cmyk = false;
  bool adobe = false;
};

// Answers false on any decoder error or a size over the limit; raw is then not to be used.
bool decode_raw(std::span<const std::uint8_t> data, RawDecode& raw) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  detail::JpegErrorManager errors;
  info.err = detail::install_error_manager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: info.out_color_space = JCS_CMYK; break;
    default: info.out_color_space = JCS_RGB; break;
  }
  raw.cmyk = info.out_color_space == JCS_CMYK;
  raw.adobe = info.saw_Adobe_marker != 0;
  const std::uint64_t components = raw.cmyk ? 4 : (info.out_color_space == JCS_GRAYSCALE ? 1 : 3);
  const std::uint64_t total = std::uint64_t{info.image_width} * info.image_height * components;
  if (info.image_width == 0 || info.image_height == 0 || total > kMaxJpegSamples) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  if (info.output_components != static_cast<int>(components)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  raw.width = info.output_width;
  raw.height = info.output_height;
  raw.components = static_cast<std::uint32_t>(components);
  const std::size_t row = std::size_t{raw.width} * components;
  raw.samples.resize(row * raw.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {raw.samples.data() + row * info.output_scanline};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<JpegSamples> decode_jpeg(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  RawDecode raw;
  if (!decode_raw(data, raw)) return std::nullopt;
  JpegSamples out;
  out.width = raw.width;
  out.height = raw.height;
  if (raw.cmyk) {
    out.samples = cmyk_to_rgb(raw.samples, raw.adobe);
    out.components = 3;
  } else {
    out.samples = std::move(raw.samples);
    out.components = raw.components;
  }
  return out;
}

}  // namespace vellum::images
