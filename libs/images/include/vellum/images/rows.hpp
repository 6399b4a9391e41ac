#pragma once
// Image XObjects a row of samples at a time: decoded, reduced and encoded in bands, so an image
// far larger than its stored form (a page scanned at 300 dpi: hundreds of megabytes of samples
// behind a few hundred kilobytes of data) is never held whole. Each step gives what its
// whole-image counterpart in samples.hpp gives: decode_image_xobject, downsample_area_average,
// looks_photographic, encode_jpeg_stream and encode_flate_image.
//
// Rows are interleaved 8-bit samples, width × components bytes, top to bottom. A row handed to
// a RowFn is valid only during the call; answering false stops the reading.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "vellum/images/samples.hpp"
#include "vellum/pdf/document.hpp"

namespace vellum::images {

using RowFn = std::function<bool(std::span<const std::uint8_t>)>;

// The samples of an image XObject of doc, read from its stream whenever asked. doc must
// outlive the rows; the stream is copied (its data shared).
class ImageRows {
 public:
  // Nothing where decode_image_xobject gives nothing for what can be told without reading the
  // samples (the dictionary, and a JPEG's header). The content is the one decode_image_xobject
  // is given: the stream's data as its filters decode it, or its stored data where they fail.
  static std::optional<ImageRows> open(const pdf::Document& doc, const pdf::Stream& stream,
                                       std::optional<std::uint32_t> components);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t components() const { return components_; }
  bool from_jpeg() const { return jpeg_; }
  std::size_t row_bytes() const { return std::size_t{width_} * components_; }

  // Hands every row to row, in order. False when the content is not exactly the rows it should
  // be (decode_image_xobject would give nothing), or row stopped. The first read may find that
  // the filters fail and read the stored data instead: it calls restart first, so the rows
  // given so far count for nothing (without restart such a read answers false).
  bool read(const RowFn& row, const std::function<void()>& restart = {});

 private:
  enum class Source { Unknown, Decoded, Stored };
  bool read_jpeg(const RowFn& row) const;
  bool read_samples(std::span<const std::uint8_t> bytes, const RowFn& row) const;

  const pdf::Document* doc_ = nullptr;
  pdf::Stream stream_;
  pdf::SharedBytes jpeg_data_;  // the JPEG file, for an image stored as one
  bool jpeg_ = false;
  Source source_ = Source::Unknown;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t components_ = 0;
};

// Area-average reduction (downsample_area_average) fed a source row at a time: each
// destination row goes to out once its last source row has come.
class RowReducer {
 public:
  // Target sizes as downsample_area_average takes them (0 as 1, at most the source's).
  RowReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t components, std::uint32_t width,
             std::uint32_t height, RowFn out);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // False when out stopped.
  bool add(std::span<const std::uint8_t> row);

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t components_;
  std::vector<AxisWeights> columns_;
  std::vector<AxisWeights> rows_;
  RowFn out_;
  std::uint32_t source_row_ = 0;         // the next source row to come
  std::uint32_t first_open_ = 0;         // the first destination row not yet given out
  std::deque<std::vector<float>> open_;  // its accumulator and those of the rows after it begun
  std::vector<float> row_sum_;
  std::vector<std::uint8_t> finished_;
};

// looks_photographic fed a row at a time.
class PhotographicTest {
 public:
  PhotographicTest(std::uint32_t width, std::uint32_t height, std::uint32_t components, bool from_jpeg);
  void add(std::span<const std::uint8_t> row);
  // Forgets the rows so far.
  void restart();
  bool photographic() const { return photographic_; }
  // True once more rows cannot change the answer.
  bool decided() const { return photographic_ || next_ >= pixels_; }

 private:
  std::uint32_t width_;
  std::uint32_t components_;
  std::uint64_t pixels_;
  std::uint64_t step_;
  std::size_t limit_;
  bool from_jpeg_;
  bool photographic_;
  std::uint64_t next_ = 0;  // the next pixel to look at
  std::uint64_t row_ = 0;   // rows seen
  std::unordered_set<std::uint32_t> keys_;
};

// looks_photographic of the rows, read through once (which settles where their content comes
// from, so later reads need no restart); nothing when they do not read. JPEG-born rows are
// photographic without a read.
std::optional<bool> rows_look_photographic(ImageRows& rows);

// encode_jpeg_stream of the rows reduced to width × height (their own size: not reduced).
std::optional<pdf::Stream> encode_jpeg_rows(const pdf::Dictionary& dict, ImageRows& rows, std::uint32_t width,
                                            std::uint32_t height, std::uint8_t quality);
// encode_flate_image of the rows reduced to width × height; nothing when they do not read.
std::optional<pdf::Stream> encode_flate_rows(const pdf::Dictionary& dict, ImageRows& rows, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace vellum::images
