// Page frames: how the engine says a page is shown, and the boxes it answers on turned pages.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::shared_engine;

// One 300 x 500 page with a line of Helvetica at 100 400 and the given page entries.
std::vector<std::uint8_t> page_with(const std::string& entries) {
  // The parent node carries /Rotate 180, so a page whose entries name no /Rotate is shown upside
  // down, and one that names its own overrides it, even with 0.
  return testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 180 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] " + entries +
              " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
      {4, "<< /Length ? >>\nstream\nBT /F1 12 Tf 100 400 Td (apple pear) Tj ET\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  });
}

// Angles come back within a full turn: -90 reads 270 and 450 reads 90. The last CropBox has its
// corners swapped: sorted it is -50 60 250 460, and the MediaBox then cuts the left edge to 0.
TEST(PageFrames, RotationAndVisibleBoxAsPdfiumShowsThePage) {
  const EngineHandle& engine = shared_engine();
  const struct {
    std::string entries;
    PageFrame frame;
  } cases[] = {
      {"/Rotate 0", {0, {0, 0, 300, 500}}},
      {"", {180, {0, 0, 300, 500}}},  // inherited
      {"/Rotate -90 /CropBox [50 60 250 460]", {270, {50, 60, 250, 460}}},
      {"/Rotate 450 /CropBox [250 460 -50 60]", {90, {0, 60, 250, 460}}},  // normalised, cut to the MediaBox
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    DocumentHandle doc = open_or_fail(page_with(c.entries));
    auto frame = engine.page_frame(doc, 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, c.frame);
    auto sizes = engine.page_sizes(doc);
    ASSERT_TRUE(sizes);
    // The box stays unturned while width and height are as shown: the 200 x 400 box turned to 270
    // measures 400 x 200.
    EXPECT_EQ((*sizes)[0], (PageSize{frame->width(), frame->height()}));
    auto layout = engine.page_layout(doc, 0);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->frame, *frame);
    EXPECT_EQ(layout->width, frame->width());
    EXPECT_EQ(layout->height, frame->height());
    // Index 1 is the first one past the end of a one-page document.
    EXPECT_EQ(engine.page_frame(doc, 1).error(), EngineError::page_out_of_range(1, 1));
    engine.release_document(doc);
  }
  // The handle is judged before the page: index 0 would be in range in a document that existed.
  EXPECT_EQ(engine.page_frame(999999, 0).error(), EngineError::unknown_handle(999999));
}

TEST(PageFrames, SearchHitsKeepOneQuadPerLineOnTurnedPages) {
  const EngineHandle& engine = shared_engine();
  // The page's own /Rotate replaces the inherited 180 in each case.
  for (const std::string rotate : {"/Rotate 0", "/Rotate 90", "/Rotate 180", "/Rotate 270"}) {
    SCOPED_TRACE(rotate);
    DocumentHandle doc = open_or_fail(page_with(rotate));
    auto hits = engine.search_text(doc, "apple pear", false, false, 10);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    ASSERT_EQ((*hits)[0].quads.size(), 1u);
    // In user space, where the text was drawn.
    const auto& quad = (*hits)[0].quads[0];
    // The expected numbers are the same for all four turns, since the quad ignores the rotation.
    // The baseline is at y 400, so the quad's lower edge falls below it and its upper edge above.
    EXPECT_NEAR(quad[0], 100, 1);
    EXPECT_LT(quad[1], 400);
    EXPECT_GT(quad[3], 400);
    engine.release_document(doc);
  }
}

}  // namespace
}  // namespace vellum::engine
