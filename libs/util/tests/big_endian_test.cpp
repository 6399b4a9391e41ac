/*
 * Checks that big-endian reads give the right value at any alignment and nullopt when they would
 * run past the end.
 */
#include "vellum/util/big_endian.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace vellum::util {
namespace {

TEST(BigEndian, ReadsInsideTheBytesOnly) {
  const std::array<std::uint8_t, 5> bytes{0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(be16_at(bytes, 0), 0x1234);
  EXPECT_EQ(be16_at(bytes, 3), 0x789A);
  EXPECT_EQ(be32_at(bytes, 1), 0x3456789Au);
  EXPECT_EQ(be16_at(bytes, 4), std::nullopt);
  EXPECT_EQ(be32_at(bytes, 2), std::nullopt);
  EXPECT_EQ(be16_at(bytes, 5), std::nullopt);
  // The largest offset: a check written as at + 4 <= size would wrap around to 3 and let it
  // through.
  EXPECT_EQ(be32_at(bytes, static_cast<std::size_t>(-1)), std::nullopt);
  // Bytes of a string read as unsigned.
  const std::string_view text("\xFF\xFE\x80\x01", 4);
  EXPECT_EQ(be16_at(text, 0), 0xFFFE);
  EXPECT_EQ(be32_at(text, 0), 0xFFFE8001u);
  EXPECT_EQ(be32_at(text, 1), std::nullopt);
}

}  // namespace
}  // namespace vellum::util
