// JPEG through libjpeg's classic interface (TurboJPEG's simple one cannot set the JFIF density
// unit), a scanline at a time. libjpeg reports errors through error_exit, which jumps back to
// the call: every C++ object a call touches lives in a state struct made before setjmp, and
// each call that enters libjpeg sets its own jump point.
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

// libjpeg's error handler, which jumps back to the call that failed. Not in the unnamed
// namespace: the reader's and writer's states, which have external linkage, hold one.
namespace detail {
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};
}  // namespace detail

namespace {

using ErrorManager = detail::JpegErrorManager;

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

// One CMYK row (as stored, or inverted as Adobe writes it) as RGB.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels, bool inverted) {
  for (std::size_t p = 0; p < pixels; ++p, cmyk += 4, rgb += 3) {
    // The share of each ink left unused: 255 is none of that ink.
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
  }
}

}  // namespace

struct JpegWriter::State {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
  bool failed = false;
};

JpegWriter::JpegWriter(std::uint32_t width, std::uint32_t height, std::uint8_t channels, int quality, std::uint32_t dpi)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  if ((channels != 1 && channels != 3) || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION ||
      height > JPEG_MAX_DIMENSION) {
    s.failed = true;
    return;
  }
  row_size_ = static_cast<std::size_t>(width) * channels;
  install(s.errors);
  s.info.err = &s.errors.base;
  if (setjmp(s.errors.jump)) {
    s.failed = true;
    return;
  }
  jpeg_create_compress(&s.info);
  s.created = true;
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
}

JpegWriter::~JpegWriter() {
  if (state_->created) jpeg_destroy_compress(&state_->info);
  std::free(state_->buffer);
}

bool JpegWriter::ok() const { return !state_->failed; }

bool JpegWriter::write_row(std::span<const std::uint8_t> row) {
  State& s = *state_;
  if (s.failed || row.size() != row_size_ || s.info.next_scanline >= s.info.image_height) return fail();
  if (setjmp(s.errors.jump)) return fail();
  JSAMPROW pointer = const_cast<JSAMPROW>(row.data());
  jpeg_write_scanlines(&s.info, &pointer, 1);
  return true;
}

bool JpegWriter::fail() {
  state_->failed = true;
  return false;
}

std::optional<std::vector<std::uint8_t>> JpegWriter::finish() {
  State& s = *state_;
  if (s.failed || s.info.next_scanline != s.info.image_height) return std::nullopt;
  if (setjmp(s.errors.jump)) {
    s.failed = true;
    return std::nullopt;
  }
  jpeg_finish_compress(&s.info);
  try {
    return std::vector<std::uint8_t>(s.buffer, s.buffer + s.size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// One scanline into row, with its own jump point: nothing the caller holds lives in this frame.
[[gnu::noinline]] bool read_scanline(jpeg_decompress_struct& info, ErrorManager& errors, JSAMPROW row) {
  if (setjmp(errors.jump)) return false;
  return jpeg_read_scanlines(&info, &row, 1) == 1;
}

// How far real data reached when the scan data ran out or met a marker too soon: readers fill
// the rest of the frame with grey.
struct DataEnd {
  bool seen = false;
  int scan = 0;                // the scan being read then (1 is the first)
  unsigned complete_rows = 0;  // rows of MCUs of that scan read whole before it
};

struct VerifyState {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  std::vector<std::uint8_t> row;
  JpegFrame frame;
  DataEnd end;
};

// Where the scan data proves too short for the frame (libjpeg would only make up the rest),
// notes how far it reached and stops. A file that only ends early, after all the data its
// scans need (a missing end marker), decodes on to its end.
void stop_at_missing_data(j_common_ptr common, int level) {
  if (level >= 0 || common->err->msg_code != JWRN_HIT_MARKER) return;
  auto* s = static_cast<VerifyState*>(common->client_data);
  s->end.seen = true;
  s->end.scan = s->info.input_scan_number;
  s->end.complete_rows = s->info.input_iMCU_row;
  jump_back(common);
}

// Something of the picture is real: every scan was whole, a scan after the first began (so the
// first gave the whole frame its coarse colours), or the data fills at least the first row of
// MCUs across the width the frame claims. A frame the data does not cross even once is a header
// claiming a picture its data does not hold.
bool drawable(const DataEnd& end) { return !end.seen || end.scan > 1 || end.complete_rows >= 1; }

bool run_verify(VerifyState& s, std::span<const std::uint8_t> file) {
  install(s.errors);
  s.errors.base.emit_message = stop_at_missing_data;
  s.info.err = &s.errors.base;
  s.info.client_data = &s;
  if (setjmp(s.errors.jump)) {
    jpeg_destroy_decompress(&s.info);
    return s.end.seen && drawable(s.end);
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

struct JpegReader::State {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  bool created = false;
  bool failed = false;
  bool cmyk = false;               // the samples are CMYK, to be turned into RGB
  bool adobe = false;              // ... stored inverted, as Adobe writes them
  std::vector<std::uint8_t> four;  // one CMYK row
};

JpegReader::JpegReader() : state_(std::make_unique<State>()) {}

JpegReader::~JpegReader() {
  if (state_->created) jpeg_destroy_decompress(&state_->info);
}

std::unique_ptr<JpegReader> JpegReader::open(std::span<const std::uint8_t> file, const JpegDecodeOptions& options) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return nullptr;
  std::unique_ptr<JpegReader> reader(new JpegReader());
  if (!reader->start(file, options)) return nullptr;
  return reader;
}

bool JpegReader::start(std::span<const std::uint8_t> file, const JpegDecodeOptions& options) {
  State& s = *state_;
  install(s.errors);
  s.info.err = &s.errors.base;
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  jpeg_mem_src(&s.info, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) return false;
  // libjpeg-turbo gives four-component data as CMYK at best (YCCK turned into CMYK).
  const bool four = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  if (four && options.four_components == FourComponents::Refuse) return false;
  if (!four && s.info.num_components != 1 && s.info.num_components != 3) return false;
  s.cmyk = four && options.four_components == FourComponents::ToRgb;
  s.adobe = s.info.saw_Adobe_marker != 0;
  s.info.out_color_space = four ? JCS_CMYK : s.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  const std::uint8_t decoded_channels = four ? 4 : s.info.num_components == 1 ? 1 : 3;
  // Checked as the samples libjpeg delivers, before anything is allocated for them.
  const std::uint64_t size = static_cast<std::uint64_t>(s.info.image_width) * s.info.image_height * decoded_channels;
  if (size == 0 || size > options.limit) return false;
  jpeg_start_decompress(&s.info);
  if (s.info.output_components != decoded_channels || s.info.output_width != s.info.image_width ||
      s.info.output_height != s.info.image_height)
    return false;
  width_ = s.info.output_width;
  height_ = s.info.output_height;
  channels_ = s.cmyk ? 3 : decoded_channels;
  try {
    if (s.cmyk) s.four.resize(std::size_t{width_} * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool JpegReader::read_row(std::span<std::uint8_t> row) {
  State& s = *state_;
  if (s.failed || row.size() != std::size_t{width_} * channels_ || s.info.output_scanline >= s.info.output_height) {
    s.failed = true;
    return false;
  }
  if (!read_scanline(s.info, s.errors, s.cmyk ? s.four.data() : row.data())) {
    s.failed = true;
    return false;
  }
  if (s.cmyk) cmyk_row_to_rgb(s.four.data(), row.data(), width_, s.adobe);
  return true;
}

bool JpegReader::finish() {
  State& s = *state_;
  if (s.failed || s.info.output_scanline != s.info.output_height) return false;
  if (setjmp(s.errors.jump)) {
    s.failed = true;
    return false;
  }
  jpeg_finish_decompress(&s.info);
  return true;
}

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
  if (static_cast<std::uint64_t>(width) * height * channels != samples.size()) return std::nullopt;
  JpegWriter writer(width, height, channels, quality, dpi);
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  for (std::uint32_t y = 0; y < height && writer.ok(); ++y) writer.write_row(samples.subspan(y * stride, stride));
  return writer.finish();
}

std::optional<Pixels> decode_jpeg(std::span<const std::uint8_t> file, const JpegDecodeOptions& options) {
  auto reader = JpegReader::open(file, options);
  if (!reader) return std::nullopt;
  Pixels pixels;
  pixels.width = reader->width();
  pixels.height = reader->height();
  pixels.channels = reader->channels();
  const std::size_t stride = std::size_t{pixels.width} * pixels.channels;
  try {
    pixels.samples.resize(stride * pixels.height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (std::uint32_t y = 0; y < pixels.height; ++y)
    if (!reader->read_row(std::span(pixels.samples).subspan(y * stride, stride))) return std::nullopt;
  if (!reader->finish()) return std::nullopt;
  return pixels;
}

}  // namespace vellum::images
