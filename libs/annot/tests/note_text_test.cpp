#include "vellum/annot/note_text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vellum::annot {
namespace {

using Lines = std::vector<std::string>;
using testing::ElementsAre;

TEST(GlyphBytes, OneBytePerCharacterAndQuestionMarksForTheRest) {
  EXPECT_EQ(winansi_glyph_bytes("Caf\u00e9 \u20ac"), "Caf\xe9 \x80");
  EXPECT_EQ(winansi_glyph_bytes("a\tb\x7f\u4e2d"), "a?b??");
  EXPECT_EQ(winansi_glyph_bytes(""), "");
}

TEST(HelveticaWidth, SumsTheGlyphWidthsAtTheSize) {
  EXPECT_FLOAT_EQ(helvetica_text_width("aaaa aaaa", 10), 47.26f);
  EXPECT_FLOAT_EQ(helvetica_text_width("Hello", 12), 27.336f);
  // A character without a code is measured as the '?' it shows.
  EXPECT_FLOAT_EQ(helvetica_text_width("i\u0081", 10), 7.78f);
}

struct WrapCase {
  const char* name;
  std::string text;
  float max_width;
  Lines lines;
};

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, GivesTheLines) {
  EXPECT_EQ(wrap_helvetica_lines(GetParam().text, GetParam().max_width, 10), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, Wrapping,
    testing::Values(WrapCase{"Empty", "", 100, {""}}, WrapCase{"BlankLinesVanish", "a\n\nb", 100, {"a", "b"}},
                    WrapCase{"CarriageReturnsBelongToTheBreak", "a\r\n\r\nb\r\n", 100, {"a", "b"}},
                    WrapCase{"FinalLineFeedOpensNoLine", "a\n", 100, {"a"}},
                    WrapCase{"BlankOnly", " \t\n  ", 100, {""}},
                    WrapCase{"SpacesAndTabsCollapse", "  aaaa \t  aaaa  ", 100, {"aaaa aaaa"}},
                    WrapCase{"WrapsAtTheWidth", "aaaa aaaa", 30, {"aaaa", "aaaa"}},
                    WrapCase{"FitsExactly", "aaaa aaaa", 47.26f, {"aaaa aaaa"}},
                    // 5.56 points a character: four fit in 25.
                    WrapCase{"LongWordBroken", "aaaaaaaaaa", 25, {"aaaa", "aaaa", "aa"}},
                    WrapCase{"LongWordAfterAWordStartsItsOwnLine", "a aaaaaa", 25, {"a", "aaaa", "aa"}},
                    // W is 9.44 points: alone on its line, and no empty line before it.
                    WrapCase{"WideCharacterStandsAlone", "WW", 5, {"W", "W"}},
                    WrapCase{"NotANumberFitsNothing", "ab", std::numeric_limits<float>::quiet_NaN(), {"a", "b"}},
                    WrapCase{"OtherWhiteSpaceSeparatesWords", "aaaa\u00a0aaaa\u3000a", 31, {"aaaa", "aaaa a"}}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

struct FitCase {
  const char* name;
  util::Rect requested;
  std::string text;
  float size;
  util::Rect box;
};

class NoteBox : public testing::TestWithParam<FitCase> {};

TEST_P(NoteBox, FitsTheText) {
  const FitCase& c = GetParam();
  const util::Rect box = fit_free_text_rect(c.requested, util::Rect{0, 0, 612, 792}, c.text, c.size);
  EXPECT_FLOAT_EQ(box.x0, c.box.x0);
  EXPECT_FLOAT_EQ(box.y0, c.box.y0);
  EXPECT_FLOAT_EQ(box.x1, c.box.x1);
  EXPECT_FLOAT_EQ(box.y1, c.box.y1);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NoteBox,
    testing::Values(
        // 27.336 wide: 38.336 by 24.52, at the requested top-left corner.
        FitCase{"Hello", {100, 600, 400, 700}, "Hello", 12, {100, 675.48f, 138.336f, 700}},
        // min(11, W) wide and 1.21 s + 10 high.
        FitCase{"Empty", {100, 600, 400, 700}, "", 12, {100, 675.48f, 111, 700}},
        FitCase{"RightEdge", {600, 600, 700, 700}, "Hello", 12, {612 - 8 - 38.336f, 675.48f, 604, 700}},
        FitCase{"AbovePage", {100, 800, 400, 900}, "Hello", 12, {100, 784 - 24.52f, 138.336f, 784}},
        FitCase{"BelowPage", {100, -50, 400, -10}, "Hello", 12, {100, 8, 138.336f, 8 + 24.52f}},
        // Width below the size counts as the size: every character on a line of its own.
        FitCase{"NarrowWrapsEveryCharacter", {100, 600, 101, 700}, "ab", 12, {100, 700 - 38.92f, 112, 700}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(NoteBox, NotANumberEdgesAreIgnored) {
  // The width counts as the size (12: one character a line), and the box lands where the page's
  // limits put it: 8 points from the right edge and the bottom.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const util::Rect box = fit_free_text_rect({nan, nan, nan, nan}, util::Rect{0, 0, 612, 792}, "Hello", 12);
  EXPECT_FLOAT_EQ(box.x0, 592);
  EXPECT_FLOAT_EQ(box.x1, 604);
  EXPECT_FLOAT_EQ(box.y0, 8);
}

}  // namespace
}  // namespace vellum::annot
