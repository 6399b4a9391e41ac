#pragma once
// The pixel half of a comparison: page i of two documents rendered at one width, and the
// pixels whose four RGBA bytes differ counted, with the box around them.
//
// The documents are rendered through a PageRenderer the caller hands in (the session adapts
// the engine to it); nothing is opened or released here. Nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vellum/compare/error.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::compare {

// A page bitmap: RGBA, rows from the top, exactly 4 * width bytes per row.
struct Bitmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the comparison needs of a renderer. Errors are the renderer's display text.
class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  virtual std::expected<std::uint32_t, std::string> page_count(std::uint64_t document) const = 0;
  virtual std::expected<Bitmap, std::string> render_page(std::uint64_t document, std::uint32_t page,
                                                         std::uint32_t width) const = 0;
};

struct PixelDiff {
  std::uint32_t page_index = 0;
  std::uint64_t changed = 0;            // differing pixels
  std::uint64_t total = 0;              // width * height, or 0 when the pages were not compared
  std::optional<util::PixelRect> bbox;  // none when no pixel differs
  friend bool operator==(const PixelDiff&, const PixelDiff&) = default;
};

// Exact comparison of two bitmaps of one size; bitmaps of different sizes (or that do not hold
// width * height * 4 bytes) are not compared: changed and total 0, no box. Never fails.
PixelDiff diff_rgba_bitmaps(std::uint32_t page_index, const Bitmap& a, const Bitmap& b);

// One entry per page index below the larger page count, in order: the pages both documents have
// rendered at width (A's page first) and compared, the others total 0. Errors: Engine for the
// first page count or render that fails; no partial answer.
std::expected<std::vector<PixelDiff>, CompareError> compare_rendered_pages(const PageRenderer& renderer,
                                                                           std::uint64_t document_a,
                                                                           std::uint64_t document_b,
                                                                           std::uint32_t width);

}  // namespace vellum::compare
