#include "vellum/util/populate.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

// The pages are put in place under what is already written there, never over it.
TEST(Populate, KeepsWhatIsWrittenAndLeavesTheRoomUsable) {
  std::vector<std::uint32_t> items(1000);
  std::iota(items.begin(), items.end(), 7u);
  reserve_populated(items, 1 << 20);
  ASSERT_GE(items.capacity(), std::size_t{1} << 20);
  ASSERT_EQ(items.size(), 1000u);
  for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(items[i], i + 7);
  items.resize(1 << 20, 3u);
  EXPECT_EQ(items.back(), 3u);

  std::vector<unsigned char> bytes(300000, 0xAB);
  populate_for_writing(bytes.data() + 1, bytes.size() - 1);  // a range off the page edges
  populate_for_writing(nullptr, 1 << 20);
  populate_for_writing(bytes.data(), 0);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xAB), 300000);
}

}  // namespace
}  // namespace vellum::util
