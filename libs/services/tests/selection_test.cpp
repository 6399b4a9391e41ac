// Text selection by a dragged rectangle, over character boxes a test gives the engine.

#include "vellum/services/selection.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fake_engine.hpp"

namespace {

using vellum::engine::CharBox;
using vellum::services::select_text;
using vellum::services::TextSelection;
using vellum::services::TextSelectionRequest;

// Boxes are left, top, right, bottom.
CharBox box(std::uint32_t index, float left, float top, float right, float bottom) {
  return CharBox{index, {left, top, right, bottom}};
}

// "AB CD": "AB " on a line from y 690 to 700, "CD" below it from 670 to 680.
class SelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    engine.on_char_boxes = [this](std::uint64_t handle, std::uint32_t) -> decltype(engine.char_boxes(0, 0)) {
      if (handle != 1) return std::unexpected(vellum::engine::EngineError::unknown_handle(handle));
      return boxes;
    };
    engine.on_page_chars = [this](std::uint64_t, std::uint32_t) -> decltype(engine.page_chars(0, 0)) { return chars; };
    engine.on_page_frame = [this](std::uint64_t, std::uint32_t) -> decltype(engine.page_frame(0, 0)) { return frame; };
  }

  TextSelection select(float x0, float y0, float x1, float y1) {
    auto selection = select_text(engine, TextSelectionRequest{1, 0, x0, y0, x1, y1});
    EXPECT_TRUE(selection.has_value());
    return selection.value_or(TextSelection{});
  }

  vellum::testsupport::FakeEngine engine;
  std::vector<CharBox> boxes = {box(0, 100, 700, 110, 690), box(1, 110, 700, 120, 690), box(2, 120, 700, 125, 690),
                                box(3, 100, 680, 110, 670), box(4, 110, 680, 120, 670)};
  std::vector<char32_t> chars = {U'A', U'B', U' ', U'C', U'D'};
  vellum::util::PageFrame frame{0, {0, 0, 612, 792}};
};

TEST_F(SelectionTest, CoversTheCharactersBetweenTheCornersLineByLine) {
  const TextSelection selection = select(99, 701, 121, 669);
  EXPECT_EQ(selection.text, "AB CD");
  ASSERT_EQ(selection.quads.size(), 2u);
  EXPECT_EQ(selection.quads[0], (std::array<float, 4>{100, 690, 125, 700}));
  EXPECT_EQ(selection.quads[1], (std::array<float, 4>{100, 670, 120, 680}));
}

TEST_F(SelectionTest, CornersInAnyOrderSelectTheSame) {
  const TextSelection forward = select(99, 701, 121, 669);
  EXPECT_EQ(select(121, 669, 99, 701), forward);
  EXPECT_EQ(select(99, 669, 121, 701), forward);
  EXPECT_EQ(select(121, 701, 99, 669), forward);
}

TEST_F(SelectionTest, ACornerFarFromEveryCharacterSelectsNothing) {
  EXPECT_EQ(select(300, 400, 400, 300), TextSelection{});
  // The start lies on a character, the end more than 20 points below the last line.
  EXPECT_EQ(select(101, 699, 119, 649.5f), TextSelection{});
  // Exactly 20 points away still counts.
  EXPECT_EQ(select(101, 699, 119, 650).text, "AB CD");
  EXPECT_EQ(select(80, 720, 119, 671).text, "AB CD");
}

TEST_F(SelectionTest, ANanCoordinateTakesTheOtherCorner) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // x0 missing: both corners at x 101, so the selection runs from A to C.
  EXPECT_EQ(select(nan, 699, 101, 671).text, "AB C");
}

TEST_F(SelectionTest, AStartAfterTheEndInPageOrderAnswersThePageOrder) {
  // Two columns: the right column's characters come first in the page's order.
  boxes = {box(0, 300, 650, 310, 640), box(1, 310, 650, 320, 640), box(2, 100, 700, 110, 690),
           box(3, 110, 700, 120, 690)};
  chars = {U'x', U'y', U'a', U'b'};
  const TextSelection selection = select(101, 699, 319, 641);
  // From "a" (nearest the top-left corner) back to "y" (nearest the bottom-right one).
  EXPECT_EQ(selection.text, "ya");
  ASSERT_EQ(selection.quads.size(), 2u);
  EXPECT_EQ(selection.quads[0], (std::array<float, 4>{310, 640, 320, 650}));
  EXPECT_EQ(selection.quads[1], (std::array<float, 4>{100, 690, 110, 700}));
}

TEST_F(SelectionTest, NoCharactersOrTooFewSelectNothingOrNoText) {
  boxes.clear();
  EXPECT_EQ(select(99, 701, 121, 669), TextSelection{});
  boxes = {box(0, 100, 700, 110, 690), box(7, 110, 700, 120, 690)};
  const TextSelection selection = select(101, 699, 119, 691);
  EXPECT_EQ(selection.quads.size(), 1u);
  EXPECT_EQ(selection.text, "");  // index 7 lies beyond the page's characters
}

// The same text shown on pages turned and cut every way: laid out in user space so that it
// reads as the upright page does once shown, and dragged over from its top left to its bottom
// right as shown, it selects the same characters, one quad per line as shown.
TEST_F(SelectionTest, CornersAreTopLeftAndBottomRightOfThePageAsShown) {
  using vellum::util::PageFrame;
  using vellum::util::Point;
  using vellum::util::Rect;
  const std::vector<CharBox> upright = boxes;
  for (const PageFrame& shown : {PageFrame{0, {50, 60, 662, 852}}, PageFrame{90, {0, 0, 612, 792}},
                                 PageFrame{180, {50, 60, 662, 852}}, PageFrame{270, {-20, 30, 592, 822}}}) {
    SCOPED_TRACE(shown.rotation);
    frame = shown;
    boxes.clear();
    for (const CharBox& b : upright) {
      const Rect user = shown.user_rect({b.rect[0], b.rect[3], b.rect[2], b.rect[1]});
      boxes.push_back(box(b.char_index, user.x0, user.y1, user.x1, user.y0));
    }
    const Point from = shown.to_user({99, 701});
    const Point to = shown.to_user({121, 669});
    const TextSelection selection = select(from.x, from.y, to.x, to.y);
    EXPECT_EQ(selection.text, "AB CD");
    EXPECT_EQ(select(to.x, to.y, from.x, from.y), selection);
    ASSERT_EQ(selection.quads.size(), 2u);
    EXPECT_EQ(Rect::from_array(selection.quads[0]), shown.user_rect({100, 690, 125, 700}));
    EXPECT_EQ(Rect::from_array(selection.quads[1]), shown.user_rect({100, 670, 120, 680}));
    // From the middle of "B" down to the middle of "D" as shown.
    const Point b = shown.to_user({115, 695});
    const Point d = shown.to_user({115, 675});
    EXPECT_EQ(select(b.x, b.y, d.x, d.y).text, "B CD");
  }
}

// Text drawn upright on a page that /Rotate turns reads sideways as shown: a drag over a line
// selects it, and its quad still covers the whole line rather than each character.
TEST_F(SelectionTest, TextTurnedSidewaysByThePageKeepsOneQuadPerLine) {
  for (std::int32_t rotation : {90, 270}) {
    frame = vellum::util::PageFrame{rotation, {0, 0, 612, 792}};
    const TextSelection line = select(99, 701, 126, 689);
    EXPECT_EQ(line.text, "AB ") << rotation;
    EXPECT_EQ(line.quads, (std::vector<std::array<float, 4>>{{100, 690, 125, 700}})) << rotation;
  }
}

TEST_F(SelectionTest, EngineFailuresAreEngineErrors) {
  auto selection = select_text(engine, TextSelectionRequest{5, 0, 0, 0, 1, 1});
  ASSERT_FALSE(selection.has_value());
  EXPECT_EQ(selection.error(), vellum::session::SessionError::engine("unknown document handle 5"));
}

}  // namespace
