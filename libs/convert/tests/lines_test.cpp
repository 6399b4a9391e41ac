// Line building: glyphs into pieces, pieces cut at rules, pieces into lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "page_builder.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::convert {
namespace {

using testing::line_texts;
using testing::PageBuilder;
using Lines = std::vector<std::string>;

Lines lines_of(const PageBuilder& b, const PageRules& rules = {}) { return line_texts(page_lines(b.page, rules).lines); }

TEST(Lines, EmptyAndWhiteSpaceOnlyPagesHaveNoLines) {
  PageBuilder empty;
  EXPECT_TRUE(lines_of(empty).empty());
  PageBuilder blank;
  blank.text("   \t\xC2\xA0\xEF\xBB\xBF", 72, 100);
  blank.line_end();
  EXPECT_TRUE(lines_of(blank).empty());
}

TEST(Lines, GapsBetweenGlyphsDecideJoinsAndSpaces) {
  struct Case {
    const char* what;
    float gap;  // in sizes
    Lines lines;
  };
  for (const Case& c : {Case{"touching", 0.0f, {"ab"}}, Case{"0.2 joins without a space", 0.2f, {"ab"}},
                        Case{"0.25 inserts a space", 0.25f, {"a b"}}, Case{"1.2 still joins", 1.2f, {"a b"}},
                        Case{"1.3 is a piece of its own", 1.3f, {"a\tb"}},
                        Case{"three sizes apart: two pieces", 3.0f, {"a\tb"}}}) {
    PageBuilder b;
    const float x = b.text("a", 72, 100, 10);
    b.text("b", x + c.gap * 10, 100, 10);
    EXPECT_EQ(lines_of(b), c.lines) << c.what;
  }
}

TEST(Lines, WhiteSpaceGlyphsInsertOneSpaceAtMost) {
  PageBuilder b;
  float x = b.text("a", 72, 100, 10);
  b.text("   ", x, 100, 10);
  b.text("b", x, 100, 10);  // the spaces' glyphs drawn without advancing
  b.text("\xE2\x80\x83 c", b.page.glyphs.back().rect[2], 100, 10);
  EXPECT_EQ(lines_of(b), Lines{"a b c"});
}

TEST(Lines, OverprintedTextAppearsOnce) {
  PageBuilder b;
  b.text("Bold", 72, 100, 10);
  b.text("Bold", 72.4f, 100, 10);  // drawn again 0.4 pt to the right: far left of the piece's end
  EXPECT_EQ(lines_of(b), Lines{"Bold"});
  PageBuilder shifted;
  shifted.text("Bold", 72, 100, 10);
  shifted.text("Bold", 73.5f, 100, 10);  // 1.5 pt apart: kept, and joined into the first piece
  EXPECT_EQ(lines_of(shifted).size(), 1u);
}

TEST(Lines, SuperscriptsJoinTheirLine) {
  PageBuilder b;
  float x = b.text("x", 72, 100, 10);
  b.text("2", x, 97, 10);  // 0.3 sizes up: the same piece
  EXPECT_EQ(lines_of(b), Lines{"x2"});
  PageBuilder higher;
  x = higher.text("x", 72, 100, 10);
  higher.text("2", x, 96.2f, 10);  // 0.38 sizes up: a new piece, still the same line
  EXPECT_EQ(lines_of(higher), Lines{"x2"});
  PageBuilder apart;
  apart.text("x", 72, 100, 10);
  apart.text("y", 72, 115, 10);
  EXPECT_EQ(lines_of(apart), (Lines{"x", "y"}));
}

TEST(Lines, VerticalRulesKeepCellsApart) {
  PageRules rules;
  rules.vertical.push_back(VerticalRule{100.5f, 80, 120});
  PageBuilder b;
  b.text("left", 80, 100, 10);   // ends at 100
  b.text("right", 101, 100, 10);  // starts at 101, across the rule at 100.5
  EXPECT_EQ(lines_of(b, rules), (Lines{"left\tright"}));
  EXPECT_EQ(lines_of(b), (Lines{"leftright"}));

  PageBuilder across;
  across.text("ab cd", 90, 100, 10);  // a b ends 100, space, c starts 102.5: the rule at 100.5 falls between
  EXPECT_EQ(lines_of(across, rules), (Lines{"ab\tcd"}));
}

TEST(Lines, RotationDecidesUprightOrRotatedLines) {
  for (float angle : {0.0f, 10.0f, 350.0f, -5.0f}) {
    PageBuilder b;
    b.text("abc", 72, 100, 10, false, false, 0, angle);
    auto pieces = build_page_pieces(b.page);
    EXPECT_EQ(pieces.upright.size(), 1u) << angle;
    EXPECT_TRUE(pieces.rotated.empty()) << angle;
  }
  PageBuilder vertical;
  // Text running down the page, one glyph below the other: one rotated piece until a line end.
  for (int i = 0; i < 3; ++i) {
    auto g = vertical.glyph(U"abc"[i], 300, 100 + 6.0f * i, 10, 8);
    g.angle = 90;
    vertical.page.glyphs.push_back(g);
  }
  vertical.line_end();
  auto g = vertical.glyph(U'z', 300, 200, 10, 8);
  g.angle = 90;
  vertical.page.glyphs.push_back(g);
  vertical.text("upright", 72, 150, 10);
  auto lines = page_lines(vertical.page, {});
  ASSERT_EQ(lines.lines.size(), 3u);
  EXPECT_EQ(line_text(lines.lines[0]), "abc");
  EXPECT_FLOAT_EQ(lines.lines[0].baseline, lines.lines[0].top + 10);  // top of its box plus its size
  EXPECT_EQ(line_text(lines.lines[1]), "upright");
  EXPECT_EQ(line_text(lines.lines[2]), "z");
}

TEST(Lines, TinyFontSizesTakeTheBoxHeight) {
  PageBuilder b;
  auto g = b.glyph(U'a', 72, 100, 10, 5);
  g.font_size = 0.4f;
  b.page.glyphs.push_back(g);
  auto pieces = build_page_pieces(b.page);
  ASSERT_EQ(pieces.upright.size(), 1u);
  EXPECT_FLOAT_EQ(pieces.upright[0].size, 10.0f);
  EXPECT_FLOAT_EQ(pieces.upright[0].chars[0].size, 10.0f);
}

TEST(Lines, LinesSortTopToBottom) {
  PageBuilder b;
  b.text("third", 72, 300, 10);
  b.line_end();
  b.text("first", 72, 100, 10);
  b.line_end();
  b.text("second", 72, 200, 10);
  EXPECT_EQ(lines_of(b), (Lines{"first", "second", "third"}));
}

TEST(Lines, UpsideDownTextReadsAlongItsBaseline) {
  // Text turned by 180 degrees reads from right to left on the page; the engine may answer its
  // words from the end ("struck" before "Double"), each word in its own order.
  PageBuilder b;
  auto put = [&](std::string_view word, float right) {
    for (char32_t c : pagetext::from_utf8(word)) {
      auto g = b.glyph(c, right - 5, 100, 10, 5);
      g.angle = 180;
      b.page.glyphs.push_back(g);
      right -= 5;
    }
  };
  put("struck", 400 - 5 * 9);  // "Double " takes nine glyph widths with its gap
  put("Double", 400);
  EXPECT_EQ(lines_of(b), Lines{"Double struck"});
}

// Hebrew "shalom olam" as it is read, and the same characters as they stand on the page from
// left to right.
constexpr const char* kShalomOlam = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
constexpr const char* kShalomOlamDrawn = "\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9";

TEST(Lines, RightToLeftTextReadsInLogicalOrder) {
  struct Case {
    const char* what;
    std::string drawn;  // left to right
    std::string read;
  };
  const Case cases[] = {
      {"Hebrew", kShalomOlamDrawn, kShalomOlam},
      // habibi, with the fatha over its first letter
      {"Arabic", "\u064A\u0628\u064A\u0628\u064E\u062D", "\u062D\u064E\u0628\u064A\u0628\u064A"},
      {"a Hebrew word in English", std::string("see ") + "\u05DD\u05D5\u05DC\u05E9" + " here",
       std::string("see ") + "\u05E9\u05DC\u05D5\u05DD" + " here"},
      {"numbers in Hebrew keep their digits", "2023 \u05D4\u05E0\u05E9", "\u05E9\u05E0\u05D4 2023"},
      {"left to right text is left alone", "abc 123", "abc 123"},
  };
  for (const Case& c : cases) {
    PageBuilder b;
    b.text(c.drawn, 72, 100, 10);
    EXPECT_EQ(lines_of(b), Lines{c.read}) << c.what;
  }

  // Drawn as it is read, from the right (each glyph left of the one before): the same.
  PageBuilder from_right;
  const std::vector<char32_t> read = pagetext::from_utf8(kShalomOlam);
  float x = 300;
  for (char32_t c : read) {
    const float width = c == U' ' ? 2.5f : 5.0f;
    x -= width;
    from_right.page.glyphs.push_back(from_right.glyph(c, x, 100, 10, width));
  }
  EXPECT_EQ(lines_of(from_right), Lines{kShalomOlam});
}

TEST(Lines, RotatedRightToLeftTextReadsInLogicalOrder) {
  // Turned to read down the page (90) or up it (270), in the order the page draws the glyphs
  // (as read) or the other way round: the same text each time.
  const std::vector<char32_t> read = pagetext::from_utf8(kShalomOlam);
  for (float angle : {90.0f, 270.0f}) {
    for (bool drawn_as_read : {true, false}) {
      PageBuilder b;
      std::vector<pagetext::LayoutGlyph> glyphs;
      float step = 0;  // each glyph's box is 10 long along the baseline; the word gap 5
      for (char32_t c : read) {
        // Right to left along a baseline that runs down (90) or up (270) the page.
        const float baseline = angle == 90.0f ? 400 - step : 100 + step;
        auto g = b.glyph(c, 300, baseline, 10, 8);
        g.angle = angle;
        glyphs.push_back(g);
        step += c == U' ' ? 5.0f : 10.0f;
      }
      if (!drawn_as_read) std::reverse(glyphs.begin(), glyphs.end());
      b.page.glyphs = glyphs;
      EXPECT_EQ(lines_of(b), Lines{kShalomOlam}) << angle << " " << drawn_as_read;
    }
  }
}

}  // namespace
}  // namespace vellum::convert
