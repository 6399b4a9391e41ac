// Fax-coded data undone: Group 4, Group 3 one-dimensional and mixed, against rows an
// independent encoder (libtiff) was given; and data that runs out or holds no code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccitt.hpp"

namespace vellum::redact::detail {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// 43 x 10 samples as the encoder was given them, which codes a 0 bit as white: stripes, bars and
// scattered dots.
constexpr std::string_view kRows =
    "1fe1ff1df1e01ff1ff1fd1e0ff8fe8ff8fe0f98ef8fd8fe0e86fc7fc6f40f87fc7e47fc0e1fe3fe1fe20e1e00000000019f1ff1df16009f1ff"
    "1df1e0";

struct FaxCase {
  const char* name;
  int k;
  std::string_view data;
};

class Fax : public testing::TestWithParam<FaxCase> {};

// The bits past the 43rd of each row are padding.
std::vector<std::uint8_t> unpadded(std::vector<std::uint8_t> rows) {
  for (std::size_t row = 0; row * 6 < rows.size(); ++row) rows[row * 6 + 5] &= 0xE0;
  return rows;
}

TEST_P(Fax, RowsAsTheyWereEncoded) {
  const FaxCase& c = GetParam();
  const std::vector<std::uint8_t> data = from_hex(c.data), black_ones = from_hex(kRows);
  std::vector<std::uint8_t> white_ones = black_ones;
  for (std::uint8_t& byte : white_ones) byte = static_cast<std::uint8_t>(~byte);
  FaxParams params;
  params.k = c.k;
  params.columns = 43;
  // A sample 1 for white, unless black is 1.
  auto rows = ccitt_decode(data, params, 10);
  ASSERT_TRUE(rows);
  EXPECT_EQ(unpadded(*rows), unpadded(white_ones));
  params.black_is_1 = true;
  auto inverted = ccitt_decode(data, params, 10);
  ASSERT_TRUE(inverted);
  EXPECT_EQ(unpadded(*inverted), unpadded(black_ones));

  // Cut short, or asked for more rows than it holds, it answers nothing.
  EXPECT_FALSE(ccitt_decode(std::span(data).first(data.size() / 2), params, 10));
  EXPECT_FALSE(ccitt_decode(data, params, 40));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Fax,
    testing::Values(
        FaxCase{
            "Group4", -1,
            "3029b10c447330ef8844758204088c704093c9be61c70447f840a19c71040a19c70412c71c117511e10408144204bcb1b0677660"
            "43111ccc20afff18008008"},
        FaxCase{
            "Group3OneDimensional", 0,
            "001816c488738600302409031d430013512063a812060026a6fc439c10fc0c004d61d5e3940918ec7438009a9d8904ea041c004d"
            "6b1604b1610009ad6c6c00637381221ce10f800da7381221ce18"},
        FaxCase{
            "Group3Mixed", 1,
            "001c0b624439c30015f1088eb0019a89031d4090300149be61c70447f0019ac3abc7281231d8e87001471c117511c0066b58b025"
            "8b08005cb1b001c6e7024439c21f0013ffc6"}),
    [](const testing::TestParamInfo<FaxCase>& info) { return std::string(info.param.name); });

TEST(Fax, CodesWithNoMeaningHereAnswerNothing) {
  FaxParams params;
  params.k = -1;
  params.columns = 8;
  // Uncompressed mode's extension code, and a run of zeros.
  EXPECT_FALSE(ccitt_decode(std::vector<std::uint8_t>{0x02, 0x00}, params, 1));
  EXPECT_FALSE(ccitt_decode(std::vector<std::uint8_t>{0x00, 0x00, 0x00}, params, 1));
  // One all-white row of eight: V0 (the reference line's end).
  EXPECT_EQ(ccitt_decode(std::vector<std::uint8_t>{0x80}, params, 1), std::vector<std::uint8_t>{0xFF});
}

}  // namespace
}  // namespace vellum::redact::detail
