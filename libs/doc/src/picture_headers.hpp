#pragma once
// Private to the document layer: what a picture claims it decodes to, read from its header
// alone. A JPEG's frame header (SOF) and a JPEG 2000 image's size (the codestream's SIZ, a JP2
// file's ihdr) name the raster a decoder allocates, whatever the image dictionary says; an
// inline image's dictionary (BI ... ID in a content stream) names its own. Both readers take the
// data in pieces as it is decoded and keep none of it beyond the header they are reading.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellum::doc::detail {

// Width × height × components × bits per component, rows padded to whole bytes; saturating.
std::uint64_t raster_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t components, std::uint64_t bits);

struct RasterClaim {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t components = 0;  // 0: not said
  std::uint32_t bits = 0;        // 0: not said
};

enum class Codestream { Jpeg, Jpx };

class CodestreamHeader {
 public:
  explicit CodestreamHeader(Codestream kind);
  // Takes the next piece of the codestream; false once the header is read or cannot be, so
  // nothing more is wanted.
  bool feed(std::span<const std::uint8_t> data);
  // The raster the header claims (the largest where a JP2 file claims it twice), if it said.
  const std::optional<RasterClaim>& claim() const { return claim_; }

 private:
  enum class State {
    JpegSeekStart,
    JpegMarker,
    JpegMarkerCode,
    JpegLength,
    JpegFrame,
    JpxStart,
    JpxBox,
    JpxLongBox,
    JpxImageHeader,
    JpxCodeStart,
    JpxMarker,
    JpxLength,
    JpxSize,
    JpxComponent,
    Done,
  };
  void step(std::span<const std::uint8_t> got);
  void expect(State state, std::size_t bytes);
  // A marker segment's two-byte length read: its rest is passed over, then `then` is read.
  void skip_segment(std::span<const std::uint8_t> length, State then, std::size_t bytes);
  void settle(const RasterClaim& claim);

  State state_;
  std::array<std::uint8_t, 40> buffer_{};
  std::size_t need_ = 1;
  std::size_t held_ = 0;
  std::uint64_t skip_ = 0;
  bool previous_ff_ = false;  // JpegSeekStart: the last byte was 0xFF
  std::uint8_t box_type_[4] = {};
  std::uint64_t components_left_ = 0;
  std::uint64_t box_rest_ = 0;  // what follows the image header in its box
  RasterClaim size_;            // the SIZ being read
  std::optional<RasterClaim> claim_;
};

// The inline images of a content stream, found by their BI operator wherever it stands as a
// token (inside a string or another image's data too, so no image is missed for a misread
// neighbour), each measured by its dictionary.
class InlineImages {
 public:
  void feed(std::span<const std::uint8_t> data);
  // Called once the stream has ended.
  void finish();
  // The largest image's raster, and all of them together (saturating); an image whose
  // dictionary runs past kMaxInlineImageDictionary counts as past every bound.
  std::uint64_t largest() const { return largest_; }
  std::uint64_t total() const { return total_; }

 private:
  void scan(bool ended);
  void count(std::uint64_t bytes);

  std::string text_;  // from the earliest place still to be read
  std::size_t from_ = 0;
  std::uint64_t largest_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace vellum::doc::detail
