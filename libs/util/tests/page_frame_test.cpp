#include "vellum/util/page_frame.hpp"

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

// A visible box away from the origin, 100 wide and 200 high.
constexpr Rect kBox{10, 20, 110, 220};

TEST(PageFrame, TurnsAndMovesUserSpaceOntoTheDisplayedPage) {
  const struct {
    std::int32_t rotation;
    Point user;
    Point displayed;
  } cases[] = {
      {0, {10, 20}, {0, 0}},
      {0, {110, 220}, {100, 200}},
      {0, {30, 50}, {20, 30}},
      // Turned a quarter clockwise: the box's lower left is the displayed top left.
      {90, {10, 20}, {0, 100}},
      {90, {10, 220}, {200, 100}},
      {90, {30, 50}, {30, 80}},
      {180, {10, 20}, {100, 200}},
      {180, {30, 50}, {80, 170}},
      {270, {10, 20}, {200, 0}},
      {270, {110, 220}, {0, 100}},
      {270, {30, 50}, {170, 20}},
  };
  for (const auto& c : cases) {
    const PageFrame frame{c.rotation, kBox};
    EXPECT_EQ(frame.to_displayed(c.user), c.displayed) << c.rotation;
    EXPECT_EQ(frame.to_user(c.displayed), c.user) << c.rotation;
  }
}

TEST(PageFrame, DisplayedSizeAndRectsFollowTheTurn) {
  for (std::int32_t rotation : {0, 90, 180, 270}) {
    const PageFrame frame{rotation, kBox};
    const bool sideways = rotation % 180 != 0;
    EXPECT_EQ(frame.width(), sideways ? 200 : 100) << rotation;
    EXPECT_EQ(frame.height(), sideways ? 100 : 200) << rotation;
    // The whole box is the whole displayed page, whichever corners name it.
    EXPECT_EQ(frame.displayed_rect(kBox), (Rect{0, 0, frame.width(), frame.height()})) << rotation;
    EXPECT_EQ(frame.displayed_rect(Rect{110, 220, 10, 20}), frame.displayed_rect(kBox)) << rotation;
    const Rect inner{30, 50, 40, 90};
    const Rect shown = frame.displayed_rect(inner);
    EXPECT_LE(shown.x0, shown.x1);
    EXPECT_LE(shown.y0, shown.y1);
    EXPECT_EQ(shown.width() * shown.height(), 400) << rotation;
    EXPECT_EQ(frame.user_rect(shown), inner) << rotation;
  }
  // A box given upside down reads as its normalised self.
  EXPECT_EQ(page_frame(0, Rect{110, 220, 10, 20}).box, kBox);
}

TEST(PageFrame, UserMatrixIsToUser) {
  for (std::int32_t rotation : {0, 90, 180, 270}) {
    const PageFrame frame{rotation, kBox};
    const auto [a, b, c, d, e, f] = frame.user_matrix();
    for (Point p : {Point{0, 0}, Point{3, 7}, Point{frame.width(), frame.height()}, Point{-5, 12}}) {
      EXPECT_EQ((Point{a * p.x + c * p.y + e, b * p.x + d * p.y + f}), frame.to_user(p)) << rotation;
    }
    // A matrix of the displayed page carried to user space: a point goes through it, then to_user.
    const std::array<float, 6> m{0, 2, -2, 0, 5, 9};
    const auto [ma, mb, mc, md, me, mf] = frame.user_matrix_of(m);
    for (Point p : {Point{0, 0}, Point{3, 7}, Point{-5, 12}}) {
      const Point drawn{m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
      EXPECT_EQ((Point{ma * p.x + mc * p.y + me, mb * p.x + md * p.y + mf}), frame.to_user(drawn)) << rotation;
    }
    EXPECT_EQ(frame.user_matrix_of({1, 0, 0, 1, 0, 0}), frame.user_matrix()) << rotation;
  }
}

TEST(PageFrame, RotationsReadLikeTheDocumentLayerReadsThem) {
  const struct {
    std::int64_t stored;
    std::int32_t rotation;
  } cases[] = {{0, 0},      {90, 90},   {180, 180}, {270, 270}, {360, 0},   {450, 90}, {-90, 270},
               {-180, 180}, {-270, 90}, {45, 0},    {135, 90},  {359, 270}, {-1, 270}, {720, 0}};
  for (const auto& c : cases) EXPECT_EQ(page_frame(c.stored, kBox).rotation, c.rotation) << c.stored;
}

}  // namespace
}  // namespace vellum::util
