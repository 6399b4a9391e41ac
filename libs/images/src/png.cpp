// PNG through libpng's classic interface. libpng reports errors by longjmp: every C++ object a
// call touches lives in a state struct made before setjmp, so no destructor is skipped.
#include "vellum/images/png.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace vellum::images {

namespace {

// Target of the write callback. run_encode only borrows it, so after a jump the bytes written so
// far still belong to encode_png, which drops them on failure.
struct WriteState {
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows;
  bool failed = false;
};

// Appends whatever piece libpng hands over, so the file grows in call order. A failed allocation
// must not pass as a C++ exception through libpng's C frames, so it is turned into a libpng error
// here.
void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  try {
    state->out.insert(state->out.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    state->failed = true;
    png_error(png, "out of memory");
  }
}

void flush_nothing(png_structp) {}

// Warnings are not failures, and errors are answered as values: libpng would print both.
void ignore_warning(png_structp, png_const_charp) {}
[[noreturn]] void jump_back(png_structp png, png_const_charp) { png_longjmp(png, 1); }

int color_type_of(std::uint8_t channels) {
  switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

// Input cursor and result of one decode. at never exceeds file.size(). The pointers in rows point
// into pixels.samples, so the samples must not be resized once rows is filled.
struct ReadState {
  std::span<const std::uint8_t> file;
  std::size_t at = 0;
  Pixels pixels;
  std::vector<png_bytep> rows;
};

void read_from_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  // Compares with what is left rather than adding to at, so the sum cannot wrap. With a 100-byte
  // file and at 96, a request for 8 bytes exceeds the 4 left and ends the decode.
  if (length > state->file.size() - state->at) png_error(png, "truncated file");
  std::memcpy(data, state->file.data() + state->at, length);
  state->at += length;
}

// Unfiltered rows take a level above the fastest: for rendered pages it makes files smaller than
// the adaptive filters at the fastest level, for a twentieth more time.
constexpr int kUnfilteredLevel = 2;

// Expects arguments already checked by encode_png: samples must hold exactly width * height *
// channels bytes, since the row pointers below are computed without a bounds check. Each way out
// destroys the libpng structs.
bool run_encode(WriteState& state, std::span<const std::uint8_t> samples, std::uint32_t width, std::uint32_t height,
                std::uint8_t channels, const PngOptions& options) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Returns 0 when set up, then 1 if a later libpng call fails and jump_back runs. png and info
  // are not reassigned between the two, so their values still hold for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, write_to_memory, flush_nothing);
  const bool unfiltered = options.rows == PngRows::Unfiltered;
  png_set_compression_level(png, unfiltered ? kUnfilteredLevel : Z_BEST_SPEED);
  png_set_IHDR(png, info, width, height, 8, color_type_of(channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Filter and level are chosen as a pair: level 2 with no filter, or the fastest level with
  // libpng choosing among all filters for each row. Both must be set before the first row is
  // written.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, unfiltered ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(samples.data() + static_cast<std::size_t>(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !state.failed;
}

// Reads the header, rejects by size, sets the conversions to 8-bit gray-alpha or RGBA, and only
// then allocates and reads. The size fields of state.pixels are filled last, so they are set only
// on success.
bool run_decode(ReadState& state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, read_from_memory);
  // libpng's own default caps sides at 1,000,000 pixels; the area limit below is ours.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Bounds the memory one chunk may claim, which the area check further down does not cover.
  png_set_chunk_malloc_max(png, kPngDecodeLimit);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const bool colour = (color_type & PNG_COLOR_MASK_COLOR) != 0;
  // A palette image has the colour bit set too, so it decodes to 4 channels; plain gray and
  // gray-alpha give 2.
  const std::uint8_t channels = colour ? 4 : 2;
  // Computed in 64 bits: sides are at most 2^31 - 1, so even with 4 channels the product stays
  // below 2^64.
  const std::uint64_t size = static_cast<std::uint64_t>(width) * height * channels;
  if (width == 0 || height == 0 || size > kPngDecodeLimit) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Expansion turns palettes into RGB, low-bit gray into 8 bits and tRNS into alpha. The opaque
  // filler is then added only where no alpha exists, so real transparency is kept.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  // The row pointers assume this exact layout. If the conversions gave a wider row, libpng would
  // write past the end of each one.
  if (png_get_rowbytes(png, info) != stride || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Caught here and not further out, because the libpng structs have to be destroyed first.
  try {
    state.pixels.samples.resize(static_cast<std::size_t>(size));
    state.rows.resize(height);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (png_uint_32 y = 0; y < height; ++y)
    state.rows[y] = state.pixels.samples.data() + static_cast<std::size_t>(y) * stride;
  // Needs pointers to all rows at once: an interlaced image is filled in over several passes
  // across the same rows.
  png_read_image(png, state.rows.data());
  // Reads on to the end chunk, so damage after the pixel data also fails the decode.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  state.pixels.width = width;
  state.pixels.height = height;
  state.pixels.channels = channels;
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> samples, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t channels,
                                                    const PngOptions& options) {
  if (channels < 1 || channels > 4 || width == 0 || height == 0) return std::nullopt;
  // The buffer must match exactly: 2 x 2 RGB takes 12 bytes, and 11 or 13 are both refused.
  if (static_cast<std::uint64_t>(width) * height * channels != samples.size()) return std::nullopt;
  // The row-length field of PNG's header and libpng's own limits.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  WriteState state;
  if (!run_encode(state, samples, width, height, channels, options)) return std::nullopt;
  return std::move(state.out);
}

std::optional<Pixels> decode_png(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The length is tested first, so the comparison never reads beyond a shorter file.
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  ReadState state;
  state.file = file;
  if (!run_decode(state)) return std::nullopt;
  return std::move(state.pixels);
}

}  // namespace vellum::images
