// Text selection by a dragged rectangle, over character boxes a test gives the engine.

#include "vellum/session/selection.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fake_engine.hpp"

namespace {

using vellum::engine::CharBox;
using vellum::session::session_select_text;
using vellum::session::TextSelection;
using vellum::session::TextSelectionRequest;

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
    engine.on_page_chars = [this](std::uint64_t, std::uint32_t) -> decltype(engine.page_chars(0, 0)) {
      return chars;
    };
  }

  TextSelection select(float x0, float y0, float x1, float y1) {
    auto selection = session_select_text(engine, TextSelectionRequest{1, 0, x0, y0, x1, y1});
    EXPECT_TRUE(selection.has_value());
    return selection.value_or(TextSelection{});
  }

  vellum::testsupport::FakeEngine engine;
  std::vector<CharBox> boxes = {box(0, 100, 700, 110, 690), box(1, 110, 700, 120, 690), box(2, 120, 700, 125, 690),
                                box(3, 100, 680, 110, 670), box(4, 110, 680, 120, 670)};
  std::vector<char32_t> chars = {U'A', U'B', U' ', U'C', U'D'};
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

TEST_F(SelectionTest, EngineFailuresAreEngineErrors) {
  auto selection = session_select_text(engine, TextSelectionRequest{5, 0, 0, 0, 1, 1});
  ASSERT_FALSE(selection.has_value());
  EXPECT_EQ(selection.error(), vellum::session::SessionError::engine("unknown document handle 5"));
}

}  // namespace
