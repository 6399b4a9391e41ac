/*
 * Sorts a mix of ordinary and special floats with total_order_less, which places even NaN and the
 * two zeros.
 */
#include "vellum/util/order.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

TEST(Order, FloatsSortInTheirTotalOrderNanLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values{nan, 3.0f, -0.0f, 0.0f, -inf, 1.5f, -2.0f, inf};
  std::stable_sort(values.begin(), values.end(), total_order_less);
  EXPECT_EQ(values[0], -inf);
  EXPECT_EQ(values[1], -2.0f);
  // The zeros compare equal, so only the sign bit tells which one stands here.
  EXPECT_TRUE(std::signbit(values[2]) && values[2] == 0.0f);
  EXPECT_TRUE(!std::signbit(values[3]) && values[3] == 0.0f);
  EXPECT_EQ(values[4], 1.5f);
  EXPECT_EQ(values[6], inf);
  EXPECT_TRUE(std::isnan(values[7]));
  // The sign counts for NaN too: a negative one comes before negative infinity.
  EXPECT_TRUE(total_order_less(-nan, -inf));
}

}  // namespace
}  // namespace vellum::util
