// The comparison's request as the page sends it and its report as the page reads it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

#include "vellum/records/codec.hpp"
#include "vellum/services/compare.hpp"

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;

// In the object form the width may be absent or null. In the array form its place must be filled,
// if only with null: two elements give "invalid length 2", three with a null read.
TEST(CompareRecords, RequestsWithAndWithoutAWidth) {
  struct Row {
    const char* json;
    std::string error;  // empty: it reads
    std::optional<std::uint32_t> width;
  };
  // 4294967295 is 2^32 - 1, the largest value a u32 holds. As with other integers, -1 is reported
  // as a bad value and 800.5 as a bad type.
  const Row rows[] = {
      {R"({"pathA": "/a.pdf", "pathB": "/b.pdf"})", "", std::nullopt},
      {R"({"pathA": "/a.pdf", "pathB": "/b.pdf", "pixelTargetWidth": null})", "", std::nullopt},
      {R"({"pathA": "/a.pdf", "pathB": "/b.pdf", "pixelTargetWidth": 800})", "", 800},
      {R"(["/a.pdf", "/b.pdf", 4294967295])", "", 4294967295u},
      {R"(["/a.pdf", "/b.pdf", null])", "", std::nullopt},
      {R"(["/a.pdf", "/b.pdf"])", "invalid length 2, expected struct CompareRequest with 3 elements", std::nullopt},
      {R"({"pathA": "/a.pdf", "pathB": "/b.pdf", "pixelTargetWidth": -1})", "invalid value: integer `-1`, expected u32",
       std::nullopt},
      {R"({"pathA": "/a.pdf", "pathB": "/b.pdf", "pixelTargetWidth": 800.5})",
       "invalid type: floating point `800.5`, expected u32", std::nullopt},
      {R"({"pathA": "/a.pdf"})", "missing field `pathB`", std::nullopt},
      {R"({"pathA": "/a\u0000b", "pathB": "/b.pdf"})",
       R"(invalid value: string "/a\0b", expected a path without NUL characters)", std::nullopt},
  };
  // A refused row is checked for its text and then skipped, because there is no request to look
  // into. Rows that read must therefore use the two paths compared below.
  for (const Row& row : rows) {
    auto read = read_json<services::CompareRequest>(nlohmann::json::parse(row.json));
    if (!row.error.empty()) {
      ASSERT_FALSE(read) << row.json;
      EXPECT_EQ(read.error().message(), row.error) << row.json;
      continue;
    }
    ASSERT_TRUE(read) << row.json << ": " << read.error().message();
    EXPECT_EQ(read->path_a, "/a.pdf");
    EXPECT_EQ(read->path_b, "/b.pdf");
    EXPECT_EQ(read->pixel_target_width, row.width) << row.json;
  }
}

TEST(CompareRecords, TheReportWritesEveryKeyInItsOrder) {
  services::ComparisonResult result{2, 3, {}, {}};
  // The page lists its added words before the removed ones, while a change puts removed first, and
  // the output keeps both orders. JSON has no NaN, so that coordinate is written as null and the
  // rectangle still has four elements.
  result.text_pages.push_back(
      {1,
       {"slow"},
       {"quick"},
       {{{{"quick", {72, 600, 110.5f, 618}}}, {{"slow", {72, 600, std::numeric_limits<float>::quiet_NaN(), 618}}}}}});
  // 800 * 1035 is 828000, the total expected in the output. A page without differing pixels has no
  // bounding box, and its `bbox` is written as null instead of being left out.
  result.pixel_pages.push_back({0, 0, 800 * 1035, std::nullopt});
  // A pixel rectangle holds whole numbers and is written without decimals, unlike the text
  // rectangles above.
  result.pixel_pages.push_back({1, 12, 800 * 1035, vellum::util::PixelRect{70, 100, 120, 131}});
  std::string out;
  write_json(out, result);
  EXPECT_EQ(out, R"({"pageCountA":2,"pageCountB":3,"textPages":[{"pageIndex":1,"added":["slow"],"removed":["quick"],)"
                 R"("changes":[{"removed":[{"text":"quick","rect":[72.0,600.0,110.5,618.0]}],)"
                 R"("added":[{"text":"slow","rect":[72.0,600.0,null,618.0]}]}]}],)"
                 R"("pixelPages":[{"pageIndex":0,"differingPixels":0,"totalPixels":828000,"bbox":null},)"
                 R"({"pageIndex":1,"differingPixels":12,"totalPixels":828000,"bbox":[70,100,120,131]}]})");
}

}  // namespace
