/*
 * Checks how parse_tile_path reads three numbers from a path, and which spellings it tolerates or
 * turns down.
 */
#include "core/tile_path.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(TilePath, AcceptsTheFormsThatNameATile) {
  const TileRequest five{5, 0, 800};
  for (const char* path :
       {"/5/0/800", "//5/0/800", "/5/0/800/", "/5/0/800/extra", "/+5/+0/+800", "5/0/800", "/005/00/0800"}) {
    EXPECT_EQ(parse_tile_path(path), five) << path;
  }
  // The largest values that fit: 64 bits for the first number, 32 for the other two.
  EXPECT_EQ(parse_tile_path("/18446744073709551615/4294967295/4294967295"),
            (TileRequest{18446744073709551615ull, 4294967295u, 4294967295u}));
}

TEST(TilePath, RefusesEverythingElse) {
  // One above each limit fails instead of wrapping round, and -0 fails although its value is zero.
  for (const char* path :
       {"/-5/0/800", "/5/-0/800", "/5/+/800", "/5//800", "/5/0", "/", "", "/a/0/800", "/%35/0/800", "/5/0/4294967296",
        "/5/4294967296/1", "/18446744073709551616/0/1", "/5/0/800x", "/5/0/ 800", "/++5/0/800"}) {
    EXPECT_FALSE(parse_tile_path(path).has_value()) << path;
  }
}

}  // namespace vellum::shell
