// Image placements: the CTM at each Do, boxes, and moving one draw.

#include "vellum/textedit/images.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace vellum::textedit {
namespace {

using test::page_content;
using test::page_model;

// Decodes hand-written content streams and checks the image draws found in them, then moves one
// draw and reads the page again. The helper passes page index 3, which must come back in each
// placement, and on a decode failure it records the failure and returns an empty list, so callers
// assert the size before indexing. The move test feeds a collected placement back into the edit
// and compares both the exact bytes written and a fresh collection.
std::vector<PlacedImage> placements_of(std::string_view content) {
  auto placed = collect_image_placements(std::vector<std::uint8_t>(content.begin(), content.end()), 3);
  EXPECT_TRUE(placed) << placed.error().message();
  return placed ? *placed : std::vector<PlacedImage>{};
}

TEST(Placements, TheCtmAtEachDo) {
  const auto one = placements_of("q 200 0 0 100 50 600 cm /Im1 Do Q");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "Im1");
  EXPECT_EQ(one[0].matrix, (Matrix{200, 0, 0, 100, 50, 600}));
  EXPECT_EQ((std::array{one[0].x0, one[0].y0, one[0].x1, one[0].y1}), (std::array{50.0, 600.0, 250.0, 700.0}));
  // Operators are counted from 0 and operands are not counted: q is 0, cm is 1, Do is 2.
  EXPECT_EQ(one[0].op_index, 2u);
  EXPECT_EQ(one[0].page_index, 3u);

  // Each cm multiplies onto the current matrix and Q restores the saved one: /A gets 100 × 2 and
  // 10 × 2, /B only the outer scale, /C the identity. A Do with a number operand and a name
  // without an operator give no placement.
  const auto nested = placements_of("q 2 0 0 2 0 0 cm q 100 0 0 50 10 10 cm /A Do Q /B Do Q /C Do 5 Do /D");
  ASSERT_EQ(nested.size(), 3u);
  EXPECT_EQ(nested[0].matrix, (Matrix{200, 0, 0, 100, 20, 20}));
  EXPECT_EQ(nested[1].matrix, (Matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(nested[2].matrix, kIdentity);

  // The unit square's corners land on x 200 or 300 and y 300 or 400, so the box needs the least
  // and greatest of the corners, not just the origin and the far corner.
  const auto rotated = placements_of("0 100 -100 0 300 300 cm /R Do");
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ((std::array{rotated[0].x0, rotated[0].y0, rotated[0].x1, rotated[0].y1}),
            (std::array{200.0, 300.0, 300.0, 400.0}));
  // The string is never closed, so the stream cannot be decoded and an error comes back instead of
  // an empty list.
  EXPECT_EQ(collect_image_placements(std::vector<std::uint8_t>{'(', 'x'}, 0).error().kind, EditTextError::Kind::Decode);
}

TEST(Placements, MovingRedrawsTheDrawShifted) {
  doc::DocModel model = page_model("q 200 0 0 100 50 600 cm /Im1 Do Q");
  auto placed = collect_image_placements(doc::doc_page_content(model, 0).value(), 0).value();
  // The old Do goes but its cm stays, and the old content is wrapped in q and Q. The new draw
  // therefore starts from the page's initial matrix and can carry the full one: 50 + 10 = 60, 600
  // - 20 = 580.
  ASSERT_TRUE(move_image_placement(model, placed[0], 10, -20));
  EXPECT_EQ(page_content(model),
            "q\nq\n200 0 0 100 50 600 cm\nQ\n\nQ\nq\n200.0 0.0 0.0 100.0 60.0 580.0 cm\n/Im1 Do\nQ\n");
  // The moved draw is listed last, with the translated matrix.
  const auto again = collect_image_placements(doc::doc_page_content(model, 0).value(), 0).value();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].matrix, (Matrix{200, 0, 0, 100, 60, 580}));

  // A rotated draw keeps its rotation.
  doc::DocModel turned = page_model("0 100 -100 0 300 300 cm /R Do");
  auto r = collect_image_placements(doc::doc_page_content(turned, 0).value(), 0).value();
  ASSERT_TRUE(move_image_placement(turned, r[0], 5, 5));
  EXPECT_TRUE(page_content(turned).ends_with("q\n0.0 100.0 -100.0 0.0 305.0 305.0 cm\n/R Do\nQ\n"));

  // A stale index: the page is left as it was.
  doc::DocModel stale = page_model("q 1 0 0 1 0 0 cm Q");
  const std::string before = page_content(stale);
  // The placement comes from the first page, where operator 2 was the Do; here operator 2 is Q.
  auto refused = move_image_placement(stale, placed[0], 1, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditTextError::Kind::RunMoved);
  EXPECT_EQ(page_content(stale), before);
}

}  // namespace
}  // namespace vellum::textedit
