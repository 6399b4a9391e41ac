/*
 * Checks the corner arithmetic of Rect: sorting corners, intersecting boxes, and converting to and
 * from arrays and the left, top, right, bottom form.
 */
#include "vellum/util/rect.hpp"

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::util {
namespace {

TEST(Rect, NormalisedPutsTheLowerLeftFirst) {
  const struct {
    Rect given;
    Rect normalised;
  } cases[] = {
      {{0, 0, 612, 792}, {0, 0, 612, 792}},
      {{612, 792, 0, 0}, {0, 0, 612, 792}},
      {{10, 90, 50, 20}, {10, 20, 50, 90}},
      {{-5, 3, -20, -1}, {-20, -1, -5, 3}},
  };
  for (const auto& c : cases) {
    // Each axis is sorted by itself: {10, 90, 50, 20} swaps only its y values and gives {10, 20,
    // 50, 90}.
    EXPECT_EQ(c.given.normalised(), c.normalised);
    EXPECT_GE(c.given.normalised().width(), 0);
    EXPECT_GE(c.given.normalised().height(), 0);
  }
}

TEST(Rect, IntersectionOfBoxes) {
  const Rect page{0, 0, 612, 792};
  EXPECT_EQ(Rect({100, 100, 700, 200}).intersection(page), (Rect{100, 100, 612, 200}));
  EXPECT_EQ(page.intersection(page), page);
  const Rect apart = Rect{700, 0, 800, 100}.intersection(page);
  // The left edge is the larger one, 700, and the right edge the smaller, 612, so the width is
  // -88; a negative size is how callers can tell there is no overlap.
  EXPECT_LT(apart.width(), 0) << "boxes that do not meet";
}

TEST(Rect, ArraysKeepTheOrderOfTheType) {
  EXPECT_EQ(Rect::from_array({1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
  EXPECT_EQ((Rect{1, 2, 3, 4}.to_array()), (std::array<float, 4>{1, 2, 3, 4}));
  // Pdfium's left, top, right, bottom is the same box with the corners named the other way.
  EXPECT_EQ((LtrbRect{10, 700, 30, 690}.to_rect()), (Rect{10, 690, 30, 700}));
}

}  // namespace
}  // namespace vellum::util
