#pragma once
// Tiled watermarks: a grid of equal cells over the selected pages, each holding a logo, a line
// of outlined text, or the logo above the text, optionally turned by 45 degrees, all drawn
// through one graphics state that sets the opacity, over the whole page or a strip along the
// top, the bottom or both.
//
// The document is changed in place; saving is the caller's. Every check, the logo's size
// included, is made before the document changes; a page that cannot be reached ends the call
// with the pages before it already marked.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/doc/error.hpp"
#include "vellum/doc/model.hpp"

namespace vellum::stamps {

enum class WatermarkLocation { Top, Bottom, TopBottom, Full };

// A watermark's text is one line across its cell: at most this many characters (what the
// watermark dialog lets one type).
inline constexpr std::size_t kMaxWatermarkTextChars = 64;

// Copies of the watermark's cell on one page: the grid of any page a viewer shows holds a few
// hundred at the highest density; a page that would take more (a box of billions of points)
// is refused.
inline constexpr std::uint64_t kMaxWatermarkCells = 10'000;

// RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct WatermarkLogo {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WatermarkSpec {
  std::string text;  // absent when blank; drawn untrimmed otherwise
  std::optional<WatermarkLogo> logo;
  std::optional<std::vector<std::uint32_t>> pages;  // absent: every page, in page order; at most kMaxListedPages
  float opacity = 1;                                // 0 to 1
  float text_scale = 1;                             // positive and finite
  float density = 1;                                // held to 0.15..3
  std::uint16_t orientation_deg = 0;                // 0 or 45
  WatermarkLocation location = WatermarkLocation::Full;
};

// One rectangle of the page the grid covers, y measured down from the top of the page box.
struct WatermarkBand {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const WatermarkBand&, const WatermarkBand&) = default;
};

struct WatermarkError {
  enum class Kind {
    Doc,
    NothingToDraw,
    BadOpacity,
    BadOrientation,
    BadTextScale,
    UnknownLocation,
    LogoSize,
    TextTooLong,   // length: the text's characters, more than kMaxWatermarkTextChars
    TooManyPages,  // length: the pages listed, more than kMaxListedPages
    PageTooLarge,  // length: the page (one-based); needed: the cells its grid takes, more than kMaxWatermarkCells
  };
  Kind kind = Kind::NothingToDraw;
  doc::DocError doc;  // Doc
  float value = 0;    // BadOpacity, BadTextScale
  std::uint16_t orientation = 0;
  std::string text;          // UnknownLocation
  std::uint64_t length = 0;  // LogoSize: the buffer's length, the sizes and what they need; TextTooLong, TooManyPages
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint64_t> needed;  // nothing: more than 64 bits can count

  // "a watermark needs text, a logo, or both", "opacity must be within 0..=1, got 1.5",
  // "a watermark's text may have at most 64 characters; this one has 65",
  // "cannot mark 100001 pages at once: at most 100000 pages are supported",
  // "unknown watermark location \"diagonal\" (expected top, bottom, top-bottom or full)", ...
  std::string message() const;
};

// "top", "bottom", "top-bottom" or "full", exactly. Errors: UnknownLocation with the text.
std::expected<WatermarkLocation, WatermarkError> parse_watermark_location(std::string_view text);

// The bands of a location on a page shown width × height points.
std::vector<WatermarkBand> watermark_bands(WatermarkLocation location, float width, float height);

// Adds the logo's soft mask (its alpha) and its image (its RGB, naming the mask), each deflated
// where that pays, and answers the image. Errors: LogoSize when the buffer is not width ×
// height × 4 bytes or that is 0.
std::expected<doc::ObjectRef, WatermarkError> build_logo_xobject(doc::DocModel& model, const WatermarkLogo& logo);

// Checks the watermark settings, then marks each page of its list (a page listed twice is marked
// twice). The grid covers the page as it is shown (its visible box turned by its /Rotate: "top"
// is the top the user sees) and its cells read upright there.
// Text goes in Helvetica in WinAnsiEncoding (the page's own such font, or one new font under
// VCXHelv...), white with a black outline; a character WinAnsiEncoding has no code for comes
// out as "?". Errors: TextTooLong, TooManyPages, NothingToDraw, BadOpacity, BadOrientation,
// BadTextScale, LogoSize, Doc.
std::expected<void, WatermarkError> stamp_watermark(doc::DocModel& model, const WatermarkSpec& spec);

}  // namespace vellum::stamps
