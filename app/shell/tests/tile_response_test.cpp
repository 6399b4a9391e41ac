/*
 * Checks how tile_response turns a bitmap or a failure into a status, headers and error text. A
 * bitmap whose byte count fits its size gives 200 with the size in headers, a failure keeps its
 * own status and text, and an inconsistent bitmap becomes a 500.
 */
#include "core/tile_response.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(TileResponse, BitmapCarriesItsSizeAndThePageOrigin) {
  // At four bytes a pixel, 3 by 2 needs 24 bytes; the vector holds 24 of value 255.
  TileBitmap bitmap{3, 2, std::make_shared<const std::vector<std::uint8_t>>(3 * 2 * 4, 255)};
  const auto response = tile_response("vellumcraft://localhost", bitmap);
  EXPECT_EQ(response.status, 200u);
  EXPECT_TRUE(response.has_content_type);
  // Vectors compare element by element, so the order of the headers is pinned as well.
  EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "vellumcraft://localhost"},
                                       {"Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height"},
                                       {"X-Tile-Width", "3"},
                                       {"X-Tile-Height", "2"}}));
}

TEST(TileResponse, ErrorsCarryOnlyTheOriginAndTheirText) {
  for (const TileFailure& failure :
       {TileFailure{400, "malformed tile request path"}, TileFailure{404, "unknown document handle 7"}}) {
    const auto response = tile_response("http://localhost:1420", failure);
    EXPECT_EQ(response.status, failure.status);
    EXPECT_FALSE(response.has_content_type);
    EXPECT_EQ(response.error_text, failure.text);
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "http://localhost:1420"}}));
  }
}

TEST(TileResponse, ABitmapOfTheWrongLengthIsNotSent) {
  // 23 bytes is one short of the 24 that 3 by 2 needs.
  TileBitmap short_bitmap{3, 2, std::make_shared<const std::vector<std::uint8_t>>(23, 0)};
  EXPECT_EQ(tile_response("vellumcraft://localhost", short_bitmap).status, 500u);
  // Missing pixel storage gets the same 500 as a wrong length.
  EXPECT_EQ(tile_response("vellumcraft://localhost", TileBitmap{1, 1, nullptr}).status, 500u);
}

}  // namespace vellum::shell
