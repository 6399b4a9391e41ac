// JPEG through libjpeg's classic interface (TurboJPEG's simple one cannot set the JFIF density
// unit). libjpeg reports errors through error_exit, which jumps back to the call: every C++
// object a call touches lives in a state struct made before setjmp.
#include "vellum/images/jpeg.hpp"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <new>

namespace vellum::images {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jump_back(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

void ignore_message(j_common_ptr) {}

void install(ErrorManager& manager) {
  jpeg_std_error(&manager.base);
  manager.base.error_exit = jump_back;
  manager.base.output_message = ignore_message;
}

struct EncodeState {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> out;
};

bool run_encode(EncodeState& s, std::span<const std::uint8_t> samples, std::uint32_t width, std::uint32_t height,
                std::uint8_t channels, int quality, std::uint32_t dpi) {
  install(s.errors);
  s.info.err = &s.errors.base;
  if (setjmp(s.errors.jump)) {
    jpeg_destroy_compress(&s.info);
    std::free(s.buffer);
    s.buffer = nullptr;
    return false;
  }
  jpeg_create_compress(&s.info);
  jpeg_mem_dest(&s.info, &s.buffer, &s.size);
  s.info.image_width = width;
  s.info.image_height = height;
  s.info.input_components = channels;
  s.info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, std::clamp(quality, 1, 100), TRUE);
  s.info.write_JFIF_header = TRUE;
  s.info.density_unit = 1;  // dots per inch
  s.info.X_density = static_cast<UINT16>(std::min<std::uint32_t>(dpi, 65535));
  s.info.Y_density = s.info.X_density;
  jpeg_start_compress(&s.info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  while (s.info.next_scanline < s.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + s.info.next_scanline * stride);
    jpeg_write_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_compress(&s.info);
  jpeg_destroy_compress(&s.info);
  return true;
}

struct DecodeState {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  Pixels pixels;
  bool cmyk = false;    // the samples are CMYK, to be turned into RGB
  bool adobe = false;   // ... stored inverted, as Adobe writes them
};

// CMYK samples (as stored, or inverted as Adobe writes them) as RGB.
std::vector<std::uint8_t> cmyk_to_rgb(const std::vector<std::uint8_t>& cmyk, bool inverted) {
  std::vector<std::uint8_t> rgb(cmyk.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < cmyk.size(); i += 4, o += 3) {
    // The share of each ink left unused: 255 is none of that ink.
    const unsigned k = inverted ? cmyk[i + 3] : 255u - cmyk[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[i + c] : 255u - cmyk[i + c];
      rgb[o + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
  }
  return rgb;
}

bool run_decode(DecodeState& s, std::span<const std::uint8_t> file, const JpegDecodeOptions& options) {
  install(s.errors);
  s.info.err = &s.errors.base;
  if (setjmp(s.errors.jump)) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  jpeg_create_decompress(&s.info);
  jpeg_mem_src(&s.info, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  // libjpeg-turbo gives four-component data as CMYK at best (YCCK turned into CMYK).
  const bool four = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  if (four && options.four_components != FourComponents::ToRgb) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  if (!four && s.info.num_components != 1 && s.info.num_components != 3) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  s.cmyk = four;
  s.adobe = s.info.saw_Adobe_marker != 0;
  s.info.out_color_space = four ? JCS_CMYK : s.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  const std::uint8_t channels = four ? 4 : s.info.num_components == 1 ? 1 : 3;
  const std::uint64_t size = static_cast<std::uint64_t>(s.info.image_width) * s.info.image_height * channels;
  if (size == 0 || size > options.limit) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  try {
    s.pixels.samples.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  jpeg_start_decompress(&s.info);
  const std::size_t stride = static_cast<std::size_t>(s.info.output_width) * channels;
  if (s.info.output_components != channels || stride * s.info.output_height != s.pixels.samples.size()) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  while (s.info.output_scanline < s.info.output_height) {
    JSAMPROW row = s.pixels.samples.data() + s.info.output_scanline * stride;
    jpeg_read_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_decompress(&s.info);
  s.pixels.width = s.info.output_width;
  s.pixels.height = s.info.output_height;
  s.pixels.channels = channels;
  jpeg_destroy_decompress(&s.info);
  return true;
}

// A warning that the scan data ended before the frame was filled: libjpeg would go on and make
// up the missing rows.
void stop_at_missing_data(j_common_ptr info, int level) {
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) jump_back(info);
}

struct VerifyState {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::vector<std::uint8_t> row;
  JpegFrame frame;
};

bool run_verify(VerifyState& s, std::span<const std::uint8_t> file) {
  install(s.errors);
  s.errors.base.emit_message = stop_at_missing_data;
  s.info.err = &s.errors.base;
  if (setjmp(s.errors.jump)) {
    jpeg_destroy_decompress(&s.info);
    return false;
  }
  jpeg_create_decompress(&s.info);
  // A progressive picture keeps its coefficients whole; a header that claims more than the
  // decoder's limit is refused instead of allocated.
  s.info.mem->max_memory_to_use = static_cast<long>(kJpegDecodeLimit);
  jpeg_mem_src(&s.info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&s.info, TRUE);
  s.frame = {s.info.image_width, s.info.image_height, static_cast<std::uint8_t>(s.info.num_components)};
  if (s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK) s.info.out_color_space = JCS_CMYK;
  // Every coefficient is still read; an eighth of the size and the fast paths keep the rows cheap.
  s.info.scale_num = 1;
  s.info.scale_denom = 8;
  s.info.dct_method = JDCT_IFAST;
  s.info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&s.info);
  s.row.resize(static_cast<std::size_t>(s.info.output_width) * s.info.output_components);
  while (s.info.output_scanline < s.info.output_height) {
    JSAMPROW row = s.row.data();
    jpeg_read_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_decompress(&s.info);
  jpeg_destroy_decompress(&s.info);
  return true;
}

}  // namespace

std::optional<JpegFrame> verify_jpeg(std::span<const std::uint8_t> file) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
  auto state = std::make_unique<VerifyState>();
  if (!run_verify(*state, file)) return std::nullopt;
  return state->frame;
}

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> samples, std::uint32_t width,
                                                     std::uint32_t height, std::uint8_t channels, int quality,
                                                     std::uint32_t dpi) {
  if (channels != 1 && channels != 3) return std::nullopt;
  if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return std::nullopt;
  if (static_cast<std::uint64_t>(width) * height * channels != samples.size()) return std::nullopt;
  auto state = std::make_unique<EncodeState>();
  if (!run_encode(*state, samples, width, height, channels, quality, dpi)) return std::nullopt;
  try {
    state->out.assign(state->buffer, state->buffer + state->size);
  } catch (const std::bad_alloc&) {
    std::free(state->buffer);
    return std::nullopt;
  }
  std::free(state->buffer);
  return std::move(state->out);
}

std::optional<Pixels> decode_jpeg(std::span<const std::uint8_t> file, const JpegDecodeOptions& options) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
  auto state = std::make_unique<DecodeState>();
  if (!run_decode(*state, file, options)) return std::nullopt;
  if (state->cmyk) {
    state->pixels.samples = cmyk_to_rgb(state->pixels.samples, state->adobe);
    state->pixels.channels = 3;
  }
  return std::move(state->pixels);
}

}  // namespace vellum::images
