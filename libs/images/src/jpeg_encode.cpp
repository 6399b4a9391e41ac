// JPEG encoding. As in decoding, nothing with a destructor is made between setjmp and the end
// of the work, which libjpeg's error exit may jump back over.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "jpeg_error.hpp"
#include "vellum/images/jpeg.hpp"

namespace vellum::images {
namespace {

constexpr std::uint32_t kMaxSide = 65535;

// The compressed bytes in memory libjpeg allocated (freed by the caller), or false.
bool encode_raw(std::span<const std::uint8_t> samples, std::uint32_t components, std::uint32_t width,
                std::uint32_t height, int quality, unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  detail::JpegErrorManager errors;
  info.err = detail::install_error_manager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = static_cast<int>(components);
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t row = std::size_t{width} * components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(samples.data() + row * info.next_scanline)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> samples, std::uint32_t components,
                                                     std::uint32_t width, std::uint32_t height, int quality) {
  if (components != 1 && components != 3) return std::nullopt;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  if (std::uint64_t{width} * height * components != samples.size()) return std::nullopt;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encode_raw(samples, components, width, height, std::clamp(quality, 1, 100), &buffer, &size);
  // After a failed encode the buffer may already have been moved by libjpeg; it is not freed
  // then (such a failure needs memory to run out, as the input was checked above).
  if (!ok || !buffer) return std::nullopt;
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace vellum::images
