#pragma once
// JPEG through libjpeg (libjpeg-turbo). Encoding writes baseline YCbCr (or gray) with a JFIF
// header carrying the density in dots per inch; decoding gives gray or RGB samples.
//
// Ownership: the answers own their bytes. Nothing is kept between calls; safe on any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vellum/images/pixels.hpp"

namespace vellum::images {

// The JPEG file of gray (channels 1) or RGB (channels 3) samples at quality 1..100, whose JFIF
// header says `dpi` dots per inch on both axes (min(dpi, 65535)); no EXIF or ICC data. None for
// a buffer of the wrong size, a side of 0 or beyond what JPEG can hold (65,500 pixels), or an
// encoder failure.
std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> samples, std::uint32_t width,
                                                     std::uint32_t height, std::uint8_t channels, int quality,
                                                     std::uint32_t dpi);

// encode_jpeg fed a row at a time, so the samples need never be held whole: rows of width ×
// channels bytes, top to bottom, then finish() gives what encode_jpeg gives for all of them.
// A writer whose sizes encode_jpeg refuses, a row of the wrong size, a row too many and an
// encoder failure make it fail; finish() then answers nothing.
class JpegWriter {
 public:
  JpegWriter(std::uint32_t width, std::uint32_t height, std::uint8_t channels, int quality, std::uint32_t dpi);
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;
  bool ok() const;
  bool write_row(std::span<const std::uint8_t> row);
  // The file, once every row was written.
  std::optional<std::vector<std::uint8_t>> finish();

 private:
  bool fail();
  struct State;
  std::unique_ptr<State> state_;
  std::size_t row_size_ = 0;
};

// At most this many bytes are allocated for a decoded picture.
inline constexpr std::uint64_t kJpegDecodeLimit = 512ull << 20;

// What the decoder makes of four-component (CMYK and YCCK) data.
enum class FourComponents {
  Refuse,    // none: a picture to place is better refused than shown in made-up colours
  ToRgb,     // RGB through CMYK, Adobe's inverted form recognised by its marker
  AsStored,  // four channels, as libjpeg gives them (YCCK turned into CMYK, nothing inverted)
};

struct JpegDecodeOptions {
  FourComponents four_components = FourComponents::Refuse;
  std::uint64_t limit = kJpegDecodeLimit;  // the most bytes of samples allocated (checked from the header)
};

// decode_jpeg a row at a time: open() reads the header (and refuses what decode_jpeg refuses
// from it), read_row() fills one row of width() × channels() bytes, top to bottom, and
// finish() checks the end. file must outlive the reader.
class JpegReader {
 public:
  static std::unique_ptr<JpegReader> open(std::span<const std::uint8_t> file, const JpegDecodeOptions& options = {});
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint8_t channels() const { return channels_; }  // 1 or 3; 4 for four-component data read as stored
  bool read_row(std::span<std::uint8_t> row);
  bool finish();

 private:
  JpegReader();
  bool start(std::span<const std::uint8_t> file, const JpegDecodeOptions& options);
  struct State;
  std::unique_ptr<State> state_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint8_t channels_ = 0;
};

// The frame of a JPEG file that libjpeg reads to its last row from the file's own scan data.
struct JpegFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;
  friend bool operator==(const JpegFrame&, const JpegFrame&) = default;
};

// Decodes the picture (at an eighth of its size, each row dropped once made, so memory stays a
// row whatever the header claims) to prove its data draws something of the frame. A file whose
// data ends early is a picture in part, as readers draw it (the rest grey): it passes when a
// scan after the first was reached or the data fills at least the first row of MCUs across the
// frame; a missing end marker alone changes nothing. Nothing for a file libjpeg cannot read, one
// without a scan, one whose data does not cross the frame it claims once, and a progressive one
// whose coefficients would pass kJpegDecodeLimit. Four-component data is read as it is stored.
std::optional<JpegFrame> verify_jpeg(std::span<const std::uint8_t> file);

// Gray (1 channel) or RGB (3 channels) samples of a JPEG file, or four channels where the options
// read four-component data as stored. None for a file libjpeg cannot decode, four-component data
// the options refuse, or a picture beyond the limit.
std::optional<Pixels> decode_jpeg(std::span<const std::uint8_t> file, const JpegDecodeOptions& options = {});

}  // namespace vellum::images
