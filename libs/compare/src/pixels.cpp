/*
 * Counts the pixels in which two documents' rendered pages differ, page by page.
 * compare_rendered_pages asks for both page counts, then renders each index both documents have
 * and hands the two bitmaps to diff_rgba_bitmaps; the first error returns at once and drops the
 * entries made so far. An index past the shorter document gets an entry without a render, so entry
 * i of the result is page i.
 */
#include "vellum/compare/pixels.hpp"

#include <algorithm>
#include <cstring>

namespace vellum::compare {

PixelDiff diff_rgba_bitmaps(std::uint32_t page_index, const Bitmap& a, const Bitmap& b) {
  PixelDiff diff{page_index, 0, 0, std::nullopt};
  const std::uint64_t pixels = std::uint64_t{a.width} * a.height;
  // This must come before any byte is read: the row pointers below are computed from width and
  // height, not from the buffer sizes.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != pixels * 4 || b.pixels.size() != pixels * 4)
    return diff;
  diff.total = pixels;
  // The minima start one past the last column and row, so the first differing pixel replaces them.
  std::uint32_t min_x = a.width, min_y = a.height, max_x = 0, max_y = 0;
  const std::size_t row_bytes = std::size_t{a.width} * 4;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    const std::uint8_t* row_a = a.pixels.data() + y * row_bytes;
    const std::uint8_t* row_b = b.pixels.data() + y * row_bytes;
    if (std::memcmp(row_a, row_b, row_bytes) == 0) continue;
    for (std::uint32_t x = 0; x < a.width; ++x) {
      if (std::memcmp(row_a + std::size_t{x} * 4, row_b + std::size_t{x} * 4, 4) == 0) continue;
      ++diff.changed;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      // Rows are visited top down, so the latest differing row is the largest.
      max_y = y;
    }
  }
  // Right and bottom are exclusive: a lone difference at column 10, row 20 gives 10, 20, 11, 21.
  if (diff.changed > 0) diff.bbox = util::PixelRect{min_x, min_y, max_x + 1, max_y + 1};
  return diff;
}

std::expected<std::vector<PixelDiff>, CompareError> compare_rendered_pages(const PageRenderer& renderer,
                                                                           std::uint64_t document_a,
                                                                           std::uint64_t document_b,
                                                                           std::uint32_t width) {
  auto count_a = renderer.page_count(document_a);
  if (!count_a) return std::unexpected(CompareError::engine(std::move(count_a.error())));
  auto count_b = renderer.page_count(document_b);
  if (!count_b) return std::unexpected(CompareError::engine(std::move(count_b.error())));
  const std::uint32_t both = std::min(*count_a, *count_b);
  std::vector<PixelDiff> pages;
  pages.reserve(std::max(*count_a, *count_b));
  for (std::uint32_t i = 0; i < std::max(*count_a, *count_b); ++i) {
    if (i >= both) {
      pages.push_back(PixelDiff{i, 0, 0, std::nullopt});
      continue;
    }
    auto a = renderer.render_page(document_a, i, width);
    if (!a) return std::unexpected(CompareError::engine(std::move(a.error())));
    auto b = renderer.render_page(document_b, i, width);
    if (!b) return std::unexpected(CompareError::engine(std::move(b.error())));
    pages.push_back(diff_rgba_bitmaps(i, *a, *b));
  }
  return pages;
}

}  // namespace vellum::compare
