// Text shows under a redaction area: measured shows lose exactly their covered glyphs and keep
// every other glyph in place, one adjustment for each removed glyph; estimated shows go whole;
// quote operators keep their line moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "vellum/redact/filter.hpp"

namespace vellum::redact {
namespace {

FontWidthsMap show_fonts() {
  FontWidthsMap m;
  metrics::FontWidths one;
  for (int code = 0; code < 256; ++code) one.widths[static_cast<std::uint16_t>(code)] = 500;
  m["F1"] = one;
  metrics::FontWidths two;
  two.two_byte = true;
  two.default_width = 500;
  m["F2"] = two;
  metrics::FontWidths zero;
  for (int code = 0; code < 256; ++code) zero.widths[static_cast<std::uint16_t>(code)] = 0;
  m["Z"] = zero;
  metrics::FontWidths other;
  for (int code = 0; code < 256; ++code) other.widths[static_cast<std::uint16_t>(code)] = 600;
  m["F3"] = other;
  return m;
}

std::string run_shows(std::string_view content, Area area, std::uint64_t* removed = nullptr) {
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  static const FontWidthsMap map = show_fonts();
  auto r = filter_content_for_area(
      bytes, area, [](std::string_view) { return std::nullopt; }, map);
  EXPECT_TRUE(r);
  if (!r) return {};
  if (removed) *removed = r->removed;
  return std::string(r->content.begin(), r->content.end());
}

constexpr const char* kLine = "BT /F1 10 Tf 1 0 0 1 100 700 Tm ";

struct ShowCase {
  const char* name;
  std::string content;
  Area area;
  std::string expected;
};

class TextShows : public testing::TestWithParam<ShowCase> {};

TEST_P(TextShows, KeepExactlyTheUncoveredGlyphs) {
  const ShowCase& c = GetParam();
  EXPECT_EQ(run_shows(c.content, c.area), c.expected);
}

const std::string head = "BT\n/F1 10 Tf\n1 0 0 1 100 700 Tm\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TextShows,
    testing::Values(
        ShowCase{"TwoOfThreeCovered",
                 std::string(kLine) + "(ABC) Tj",
                 {102, 690, 108, 720},
                 head + "[-500.0 -500.0 (C)] TJ\n"},
        // The text matrix moves on as after the old show: a rectangle after it still lands where it did.
        ShowCase{"NextShowStillWhereItWas",
                 std::string(kLine) + "(ABC) Tj (D) Tj",
                 {102, 690, 108, 720},
                 head + "[-500.0 -500.0 (C)] TJ\n(D) Tj\n"},
        ShowCase{"NothingCovered",
                 std::string(kLine) + "(ABC) Tj (D) Tj",
                 {130, 690, 140, 720},
                 head + "(ABC) Tj\n(D) Tj\n"},
        ShowCase{"AfterTheUncoveredShow",
                 std::string(kLine) + "(ABC) Tj (D) Tj",
                 {116, 690, 119, 720},
                 head + "(ABC) Tj\n[-500.0] TJ\n"},
        // One number for each removed glyph, the show's own numbers as they were: a reader adds
        // up what it did before and puts every kept glyph on the very same point.
        ShowCase{"AllCoveredIsOneNumberAGlyph",
                 std::string(kLine) + "2 Tc (AB) Tj",
                 {0, 0, 1000, 1000},
                 head + "2 Tc\n[-700.0 -700.0] TJ\n"},
        ShowCase{"AllCoveredWidthZero",
                 "BT /Z 10 Tf 1 0 0 1 100 700 Tm (AB) Tj",
                 {0, 0, 1000, 1000},
                 "BT\n/Z 10 Tf\n1 0 0 1 100 700 Tm\n[] TJ\n"},
        ShowCase{"OnlyDInTJ",
                 std::string(kLine) + "1 Tc [(AB) -50 (CD)] TJ",
                 {119, 690, 121, 720},
                 head + "1 Tc\n[(AB) -50 (C) -600.0] TJ\n"},
        ShowCase{"WordSpaceWidens",
                 std::string(kLine) + "3 Tw (A B) Tj",
                 {106, 690, 108, 720},
                 head + "3 Tw\n[(A) -800.0 (B)] TJ\n"},
        ShowCase{"HexStringsStayHex",
                 std::string(kLine) + "<414243> Tj",
                 {102, 690, 108, 720},
                 head + "[-500.0 -500.0 <43>] TJ\n"},
        ShowCase{"TwoByteIdentity",
                 "BT /F2 10 Tf 1 0 0 1 100 700 Tm <00410042> Tj",
                 {106, 690, 108, 720},
                 "BT\n/F2 10 Tf\n1 0 0 1 100 700 Tm\n[<0041> -500.0] TJ\n"},
        ShowCase{"TwoByteOddIsEstimated",
                 "BT /F2 10 Tf 1 0 0 1 100 700 Tm <004100> Tj",
                 {101, 690, 102, 720},
                 "BT\n/F2 10 Tf\n1 0 0 1 100 700 Tm\n"},
        ShowCase{"ZeroWidthGlyphHalfEachSide",
                 "BT /Z 10 Tf 1 0 0 1 100 700 Tm (A) Tj",
                 {96, 690, 99, 720},
                 "BT\n/Z 10 Tf\n1 0 0 1 100 700 Tm\n[] TJ\n"},
        ShowCase{"DoubleQuoteRewritten",
                 std::string(kLine) + "12 TL 1 2 (AB) \"",
                 {99, 680, 120, 700},
                 head + "12 TL\n1 Tw\n2 Tc\nT*\n[-700.0 -700.0] TJ\n"},
        ShowCase{"DoubleQuoteTwoOperands", std::string(kLine) + "1 (AB) \"", {0, 0, 1000, 1000}, head + "1 (AB) \"\n"},
        ShowCase{"SingleQuoteRewritten",
                 std::string(kLine) + "12 TL (AB) '",
                 {101, 680, 103, 700},
                 head + "12 TL\nT*\n[-500.0 (B)] TJ\n"},
        // Shows without known widths: estimated from the start of the line, removed whole.
        ShowCase{"EstimatedBeforeAnyFont",
                 "BT 1 0 0 1 100 700 Tm (AB) Tj",
                 {100, 700, 101, 701},
                 "BT\n1 0 0 1 100 700 Tm\n"},
        ShowCase{"EstimatedLineKeepsFirstDropsRest",
                 "BT /Nope 10 Tf 1 0 0 1 100 700 Tm (AB) Tj (CD) Tj (EF) Tj /F1 10 Tf (GH) Tj",
                 {112, 690, 113, 710},
                 "BT\n/Nope 10 Tf\n1 0 0 1 100 700 Tm\n(AB) Tj\n/F1 10 Tf\n"},
        ShowCase{"EstimatedDoubleQuoteKeepsItsPrefix",
                 "BT /Nope 10 Tf 0 700 Td 1 2 (AB) \"",
                 {0, 695, 50, 705},
                 "BT\n/Nope 10 Tf\n0 700 Td\n1 Tw\n2 Tc\nT*\n"},
        ShowCase{"QRestoresFontBTDoesNot",
                 "BT /F1 10 Tf 1 0 0 1 100 700 Tm q /Nope 10 Tf Q (AB) Tj ET BT (CD) Tj",
                 {101, 690, 103, 720},
                 "BT\n/F1 10 Tf\n1 0 0 1 100 700 Tm\nq\n/Nope 10 Tf\nQ\n[-500.0 (B)] TJ\nET\nBT\n(CD) Tj\n"},
        // Along the line an area takes a glyph whose middle it reaches over, one it lies within,
        // or one it reaches more than a point into; the box of a word that ends a little into
        // the next glyph (a loose character box, a kerned full stop) leaves that glyph, and one
        // that starts a little before a glyph's end leaves it too.
        ShowCase{"WordBoxEndingJustPastTheNextGlyphsEdge",
                 std::string(kLine) + "(AB.) Tj",
                 {100, 690, 110.3, 720},
                 head + "[-500.0 -500.0 (.)] TJ\n"},
        ShowCase{"WordBoxStartingJustBeforeTheGlyphsEnd",
                 std::string(kLine) + "(AB.) Tj",
                 {104.6, 690, 115, 720},
                 head + "[(A) -500.0 -500.0] TJ\n"},
        ShowCase{"OverTheMiddleTakesIt",
                 std::string(kLine) + "(ABC) Tj",
                 {102.4, 690, 107.6, 720},
                 head + "[-500.0 -500.0 (C)] TJ\n"},
        ShowCase{"ThinBoxWithinOneGlyph",
                 std::string(kLine) + "(ABC) Tj",
                 {106, 690, 107, 720},
                 head + "[(A) -500.0 (C)] TJ\n"},
        ShowCase{"ThinBoxOverAnEdgeTakesNeither",
                 std::string(kLine) + "(ABC) Tj",
                 {104.2, 690, 105.8, 720},
                 head + "(ABC) Tj\n"},
        ShowCase{"MoreThanAPointIntoTheNextGlyph",
                 std::string(kLine) + "(ABC) Tj",
                 {100, 690, 106.5, 720},
                 head + "[-500.0 -500.0 (C)] TJ\n"},
        // Hit rectangles end where the next glyph starts; single precision must not take it.
        ShowCase{"EdgesThatOnlyTouchByRounding",
                 std::string(kLine) + "(A B.) Tj",
                 {104.99999f, 690, 115.00001f, 720},
                 head + "[(A) -500.0 -500.0 (.)] TJ\n"}),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST(TextShows, CountOneForEachRewrittenOrRemovedShow) {
  std::uint64_t removed = 0;
  run_shows(std::string(kLine) + "(ABC) Tj (DEF) Tj (G) Tj", {104, 690, 126, 720}, &removed);
  EXPECT_EQ(removed, 2u);
}

// A line turned 30 to 45 degrees, its middle glyph redacted with the upright box around that
// glyph's turned box (what a search hit on turned text gives): the box's corners reach well
// into the glyphs beside it, which stay; the glyph itself goes.
TEST(TextShows, TurnedLineLosesOnlyTheGlyphWhoseUprightBoxIsTheArea) {
  for (const double degrees : {30.0, 37.0, 45.0}) {
    const double c = std::cos(degrees * 3.14159265358979 / 180), s = std::sin(degrees * 3.14159265358979 / 180);
    // Glyph C fills 10..15 along the line and the default band (-2..8 at 10 pt) across it.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& [u, v] :
         {std::pair{10.0, -2.0}, std::pair{15.0, -2.0}, std::pair{15.0, 8.0}, std::pair{10.0, 8.0}}) {
      const double x = 100 + c * u - s * v, y = 700 + s * u + c * v;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    const std::string content = "BT /F1 10 Tf " + std::to_string(c) + " " + std::to_string(s) + " " +
                                std::to_string(-s) + " " + std::to_string(c) + " 100 700 Tm (ABCDE) Tj ET";
    const std::string out = run_shows(content, {x0, y0, x1, y1});
    EXPECT_NE(out.find("[(AB) -500.0 (DE)] TJ"), std::string::npos) << degrees << " degrees:\n" << out;
  }
}

}  // namespace
}  // namespace vellum::redact
