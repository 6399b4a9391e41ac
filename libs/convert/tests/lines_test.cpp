// Line building: glyphs into pieces, pieces cut at rules, pieces into lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "page_builder.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::convert {
namespace {

using testing::line_texts;
using testing::PageBuilder;
using Lines = std::vector<std::string>;

Lines lines_of(const PageBuilder& b, const PageRules& rules = {}) {
  return line_texts(page_lines(b.page, rules).lines);
}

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
  for (const Case& c :
       {Case{"touching", 0.0f, {"ab"}}, Case{"0.2 joins without a space", 0.2f, {"ab"}},
        Case{"0.25 inserts a space", 0.25f, {"a b"}}, Case{"1.2 still joins", 1.2f, {"a b"}},
        Case{"1.3 is a piece of its own", 1.3f, {"a\tb"}}, Case{"three sizes apart: two pieces", 3.0f, {"a\tb"}}}) {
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

TEST(Lines, EngineSpacesBetweenEvenlySpacedLettersAreNone) {
  // Letters spaced out evenly, 2 points apart, and the engine's own space between two of them:
  // one word. The engine's space where the gap is wider than the one before it stays.
  for (const auto& [gap, read] : {std::pair{2.0f, "north"}, std::pair{5.0f, "nort h"}}) {
    PageBuilder b;
    float x = 72;
    for (char c : std::string("north")) {
      if (c == 'h') {
        pagetext::LayoutGlyph space = b.glyph(U' ', x, 100, 10, 0);
        space.generated = true;
        b.page.glyphs.push_back(space);
        x += gap - 2;
      }
      b.page.glyphs.push_back(b.glyph(static_cast<char32_t>(c), x, 100, 10, 5));
      x += 7;
    }
    EXPECT_EQ(lines_of(b), Lines{read}) << gap;
  }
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
  // Ordinals in smaller raised type, half a size up: each stays with its number, in the line.
  PageBuilder ordinals;
  x = ordinals.text("on the 10", 72, 100, 10);
  x = ordinals.text("th", x, 95, 6);
  x = ordinals.text(" and 25", x, 100, 10);
  x = ordinals.text("th", x, 95, 6);
  ordinals.text(" of each month", x, 100, 10);
  EXPECT_EQ(lines_of(ordinals), Lines{"on the 10th and 25th of each month"});
}

TEST(Lines, VerticalRunsReadDownTheirColumnsFromTheRight) {
  // Two columns of CJK characters set top to bottom, the first on the right; a horizontal
  // line below them.
  PageBuilder b;
  const std::vector<char32_t> first = pagetext::from_utf8("\u65E5\u672C\u8A9E");  // read first
  const std::vector<char32_t> second = pagetext::from_utf8("\u6587\u5B57");
  for (std::size_t i = 0; i < first.size(); ++i)
    b.page.glyphs.push_back(b.glyph(first[i], 500, 100 + 10.0f * i, 10, 10));
  b.line_end();
  for (std::size_t i = 0; i < second.size(); ++i)
    b.page.glyphs.push_back(b.glyph(second[i], 480, 100 + 10.0f * i, 10, 10));
  b.line_end();
  b.text("Latin text", 72, 200, 10);
  EXPECT_EQ(lines_of(b), (Lines{"\u65E5\u672C\u8A9E", "\u6587\u5B57", "Latin text"}));
}

TEST(Lines, MarksAndJamoStayWithTheLetterTheyAreDrawnOver) {
  // An old-Hangul syllable: initial, vowel and final jamo, the vowel and the final drawn over
  // the initial's box; then a Latin letter with a combining acute drawn back over it.
  PageBuilder b;
  b.page.glyphs.push_back(b.glyph(U'\u1112', 72, 100, 10, 8));
  b.page.glyphs.push_back(b.glyph(U'\u119E', 74, 100, 10, 4));
  b.page.glyphs.push_back(b.glyph(U'\u11AB', 73, 100, 10, 6));
  b.page.glyphs.push_back(b.glyph(U'e', 80, 100, 10, 5));
  b.page.glyphs.push_back(b.glyph(U'\u0301', 81, 100, 10, 3));
  EXPECT_EQ(lines_of(b), Lines{"\u1112\u119E\u11ABe\u0301"});

  // The page calls the initial bold and its vowel and final not: the syllable is bold.
  PageBuilder bold;
  for (auto [c, x, w] : {std::tuple{U'\u1112', 72.0f, 8.0f}, {U'\u119E', 74.0f, 4.0f}, {U'\u11AB', 73.0f, 6.0f}}) {
    bold.page.glyphs.push_back(bold.glyph(c, x, 100, 10, w));
    bold.page.glyphs.back().bold = c == U'\u1112';
  }
  const auto lines = page_lines(bold.page, PageRules{}).lines;
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].pieces.size(), 1u);
  for (const auto& c : lines[0].pieces[0].chars) EXPECT_TRUE(c.bold) << static_cast<unsigned>(c.ch);
}

TEST(Lines, VerticalRulesKeepCellsApart) {
  PageRules rules;
  rules.vertical.push_back(VerticalRule{100.5f, 80, 120});
  PageBuilder b;
  b.text("left", 80, 100, 10);    // ends at 100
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

  // kitaba drawn from the right, its alef's narrow box inside the taa's: read as drawn, not by
  // where the boxes start (which would swap the two).
  PageBuilder overlapping;
  const struct {
    char32_t c;
    float x, width;
  } kitaba[] = {{U'\u0643', 100, 8}, {U'\u062A', 92, 9}, {U'\u0627', 95, 3}, {U'\u0628', 84, 9}, {U'\u0629', 76, 9}};
  for (const auto& g : kitaba) overlapping.page.glyphs.push_back(overlapping.glyph(g.c, g.x, 100, 10, g.width));
  EXPECT_EQ(lines_of(overlapping), Lines{"\u0643\u062A\u0627\u0628\u0629"});

  // allah drawn from the right, but its last letter (the heh, leftmost) drawn first, before a
  // line below: the letters drawn one after the other keep their order, and the heh its place.
  PageBuilder late;
  late.page.glyphs.push_back(late.glyph(U'\u0647', 80, 100, 10, 5));
  late.text("below", 72, 200, 10);
  const struct {
    char32_t c;
    float x;
  } rest[] = {{U'\u0627', 96}, {U'\u0644', 91}, {U'\u0644', 86}};
  for (const auto& g : rest) late.page.glyphs.push_back(late.glyph(g.c, g.x, 100, 10, 5));
  EXPECT_EQ(lines_of(late), (Lines{"\u0627\u0644\u0644\u0647", "below"}));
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
