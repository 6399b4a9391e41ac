/*
 * Checks the bitmap comparison on small edits of a white page, then the pairing of pages through a
 * renderer driven by maps. white and with_pixel build the bitmaps for both parts. Renderer logs
 * each request in calls, so the tests check the order and the number of requests as well as the
 * result.
 */
#include "vellum/compare/pixels.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vellum::compare {
namespace {

// All four bytes of each pixel are 255, so the page is opaque white.
Bitmap white(std::uint32_t width, std::uint32_t height) {
  return Bitmap{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255), width, height};
}

// The bitmap is taken by value, so the cases can all start from one page without changing it.
// Channels 0 to 3 are red, green, blue and alpha.
Bitmap with_pixel(Bitmap bitmap, std::uint32_t x, std::uint32_t y, std::size_t channel, std::uint8_t value) {
  bitmap.pixels[(std::size_t{y} * bitmap.width + x) * 4 + channel] = value;
  return bitmap;
}

struct DiffCase {
  const char* name;
  Bitmap a, b;
  PixelDiff expected;
};

TEST(PixelDiff, CountsExactlyDifferingPixelsAndBoxesThem) {
  using util::PixelRect;
  const Bitmap page = white(800, 1035);
  // The 7 in each expectation is the page index passed in below, handed through unchanged, and
  // 828000 is 800 x 1035. In the case with two marks each bitmap has one, at 799, 3 and at 5,
  // 1034; the box spans both, from 5, 3 to the exclusive corner 800, 1035.
  const DiffCase cases[] = {
      {"identical", page, page, {7, 0, 828000, std::nullopt}},
      {"one pixel in column 10 of row 20",
       page,
       with_pixel(page, 10, 20, 0, 254),
       {7, 1, 828000, PixelRect{10, 20, 11, 21}}},
      {"alpha counts too", page, with_pixel(page, 0, 0, 3, 0), {7, 1, 828000, PixelRect{0, 0, 1, 1}}},
      {"two far apart",
       with_pixel(page, 799, 3, 1, 0),
       with_pixel(page, 5, 1034, 2, 0),
       {7, 2, 828000, PixelRect{5, 3, 800, 1035}}},
      {"same width, other height", white(800, 1035), white(800, 600), {7, 0, 0, std::nullopt}},
      {"a buffer short of its size",
       Bitmap{std::vector<std::uint8_t>(10, 0), 800, 1035},
       page,
       {7, 0, 0, std::nullopt}},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_rgba_bitmaps(7, c.a, c.b), c.expected);
  }
}

// Documents 1 and 2 with page counts; pages render as white bitmaps, a page may be marked.
class Renderer final : public PageRenderer {
 public:
  // Page count by document handle; a handle that is not in the map makes page_count fail.
  std::map<std::uint64_t, std::uint32_t> pages;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> marked;  // a black pixel in this column
  std::optional<std::pair<std::uint64_t, std::uint32_t>> failing;
  // Mutable because the interface's methods are const and still have to log.
  mutable std::vector<std::string> calls;

  std::expected<std::uint32_t, std::string> page_count(std::uint64_t document) const override {
    calls.push_back("count " + std::to_string(document));
    if (!pages.contains(document)) return std::unexpected("unknown document handle " + std::to_string(document));
    return pages.at(document);
  }
  std::expected<Bitmap, std::string> render_page(std::uint64_t document, std::uint32_t page,
                                                 std::uint32_t width) const override {
    calls.push_back("render " + std::to_string(document) + ":" + std::to_string(page));
    // The call is logged before this check, so a failing render is the last entry. An empty
    // optional equals no pair, so nothing fails unless a test sets it.
    if (failing == std::pair{document, page}) return std::unexpected(std::string("rendering failed"));
    // Half as high as wide: width 20 gives 20 x 10 = 200 pixels, the totals expected below.
    Bitmap bitmap = white(width, width / 2);
    // Clears only the red byte, in row 1 of the given column, which is enough for one differing
    // pixel.
    if (auto m = marked.find({document, page}); m != marked.end()) bitmap = with_pixel(bitmap, m->second, 1, 0, 0);
    return bitmap;
  }
};

TEST(ComparePixels, PagesOnlyOneDocumentHasAreNotCompared) {
  Renderer renderer;
  renderer.pages = {{1, 3}, {2, 5}};
  renderer.marked = {{{2, 1}, 4}};
  auto pages = compare_rendered_pages(renderer, 1, 2, 20);
  ASSERT_TRUE(pages);
  const std::vector<PixelDiff> expected = {{0, 0, 200, std::nullopt},
                                           {1, 1, 200, util::PixelRect{4, 1, 5, 2}},
                                           {2, 0, 200, std::nullopt},
                                           {3, 0, 0, std::nullopt},
                                           {4, 0, 0, std::nullopt}};
  EXPECT_EQ(*pages, expected);
  // Each page pair is rendered A first, and pages 3 and 4, which only document 2 has, are not
  // requested at all.
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"count 1", "count 2", "render 1:0", "render 2:0", "render 1:1",
                                                      "render 2:1", "render 1:2", "render 2:2"}));
}

TEST(ComparePixels, TheFirstFailureEndsTheComparison) {
  Renderer renderer;
  renderer.pages = {{1, 3}, {2, 3}};
  renderer.failing = std::pair<std::uint64_t, std::uint32_t>{2, 1};
  auto pages = compare_rendered_pages(renderer, 1, 2, 20);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().kind, CompareError::Kind::Engine);
  EXPECT_EQ(pages.error().message(), "rendering failed");
  // Page 0 of both and page 1 of document 1 were rendered before this; page 2 is not asked for.
  EXPECT_EQ(renderer.calls.back(), "render 2:1");
  // Here the second page count fails, and the renderer's text arrives with nothing added.
  EXPECT_EQ(compare_rendered_pages(renderer, 1, 9, 20).error().message(), "unknown document handle 9");
}

}  // namespace
}  // namespace vellum::compare
