// The pure text helpers: nearest character, range quads, search normalisation and matching.
#include "vellum/pagetext/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellum::pagetext {
namespace {

std::vector<char32_t> chars(std::u32string_view text) { return {text.begin(), text.end()}; }

CharBox box(std::uint32_t index, float left, float top, float right, float bottom) {
  return {index, {left, top, right, bottom}};
}

TEST(NearestChar, EmptySingleAndTies) {
  EXPECT_EQ(nearest_char({}, 0, 0), std::nullopt);
  std::vector<CharBox> one{box(4, 0, 10, 10, 0)};
  EXPECT_EQ(nearest_char(one, 1000, -1000), 4u);
  // Both centres lie 5 from the point: the first box wins.
  std::vector<CharBox> two{box(1, 0, 10, 10, 0), box(2, 10, 10, 20, 0)};
  EXPECT_EQ(nearest_char(two, 10, 5), 1u);
  EXPECT_EQ(nearest_char(two, 14, 5), 2u);
}

TEST(NearestChar, NaNBoxNeverWins) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<CharBox> boxes{box(1, 100, 110, 110, 100), box(2, nan, nan, nan, nan)};
  EXPECT_EQ(nearest_char(boxes, 0, 0), 1u);
}

TEST(CharRangeQuads, LinesPiecesAndOrder) {
  // Two lines of three characters; index 4 has no box.
  std::vector<CharBox> boxes{box(0, 0, 20, 10, 10), box(1, 10, 20, 20, 10), box(2, 20, 20, 30, 10),
                             box(3, 0, 8, 10, -2), box(5, 20, 8, 30, -2)};
  std::vector<Rect> expected{{10, 10, 30, 20}, {0, -2, 30, 8}};
  EXPECT_EQ(char_range_quads(boxes, 1, 5), expected);
  EXPECT_EQ(char_range_quads(boxes, 5, 1), expected);
  // One character: its own box as [left, bottom, right, top].
  EXPECT_EQ(char_range_quads(boxes, 2, 2), (std::vector<Rect>{{20, 10, 30, 20}}));
  EXPECT_TRUE(char_range_quads(boxes, 4, 4).empty());
}

TEST(CharRangeQuads, TouchingLinesDoNotJoin) {
  // Overlap must be strict: a box whose bottom equals the current top starts a new piece.
  std::vector<CharBox> boxes{box(0, 0, 10, 10, 0), box(1, 10, 20, 20, 10)};
  EXPECT_EQ(char_range_quads(boxes, 0, 1).size(), 2u);
}

TEST(CharRangeQuads, LinesRunAcrossThePageAsShown) {
  // Two lines that read across the page once it is turned a quarter: in user space each runs up
  // the page (one x range per line), the second line to the right of the first.
  std::vector<CharBox> boxes{box(0, 100, 110, 110, 100), box(1, 100, 120, 110, 110), box(2, 100, 130, 110, 120),
                             box(3, 115, 110, 125, 100), box(4, 115, 120, 125, 110)};
  const util::Rect page{0, 0, 612, 792};
  for (std::int32_t rotation : {90, 270}) {
    EXPECT_EQ(char_range_quads(boxes, 0, 4, util::PageFrame{rotation, page}),
              (std::vector<Rect>{{100, 100, 110, 130}, {115, 100, 125, 120}}))
        << rotation;
  }
  // Upright or upside down, each of those boxes is its own line piece.
  for (std::int32_t rotation : {0, 180})
    EXPECT_EQ(char_range_quads(boxes, 0, 4, util::PageFrame{rotation, page}).size(), 5u) << rotation;
}

TEST(ReadingRotation, TheWayMostNeighboursFollowEachOther) {
  // Four letters 10 apart along a direction, then a line break (a jump of three lines back).
  auto line = [](float dx, float dy) {
    std::vector<CharBox> boxes;
    for (std::uint32_t i = 0; i < 4; ++i) {
      const float x = 300 + dx * static_cast<float>(i), y = 400 + dy * static_cast<float>(i);
      boxes.push_back(box(i, x, y + 8, x + 8, y));
    }
    boxes.push_back(box(4, 300 - 3 * dy, 400 + 3 * dx + 8, 300 - 3 * dy + 8, 400 + 3 * dx));
    return boxes;
  };
  EXPECT_EQ(reading_rotation(line(10, 0), 270), 0);
  EXPECT_EQ(reading_rotation(line(0, 10), 0), 90);
  EXPECT_EQ(reading_rotation(line(-10, 0), 0), 180);
  EXPECT_EQ(reading_rotation(line(0, -10), 0), 270);

  // Too few neighbours, boxes of no size, gaps in the indices and a tie all leave the fallback.
  EXPECT_EQ(reading_rotation({}, 90), 90);
  std::vector<CharBox> two{box(0, 0, 8, 8, 0), box(1, 10, 8, 18, 0), box(2, 20, 8, 28, 0)};
  EXPECT_EQ(reading_rotation(two, 90), 90);
  std::vector<CharBox> flat{box(0, 0, 0, 8, 0), box(1, 10, 0, 18, 0), box(2, 20, 0, 28, 0), box(3, 30, 0, 38, 0)};
  EXPECT_EQ(reading_rotation(flat, 90), 90);
  std::vector<CharBox> gaps{box(0, 0, 8, 8, 0), box(2, 10, 8, 18, 0), box(4, 20, 8, 28, 0), box(6, 30, 8, 38, 0)};
  EXPECT_EQ(reading_rotation(gaps, 90), 90);
  std::vector<CharBox> tie = line(10, 0);
  std::vector<CharBox> up = line(0, 10);
  for (CharBox& b : up) b.char_index += 10;
  tie.insert(tie.end(), up.begin(), up.end());
  EXPECT_EQ(reading_rotation(tie, 270), 270);
}

TEST(WhiteSpace, UnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028',
                     U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'_', U'\u0002'}) EXPECT_FALSE(is_white_space(c));
}

TEST(Normalise, CollapsesWhiteSpaceAndLowers) {
  auto text = chars(U"  Ab\u00A0 \nC\u0130");
  NormalisedText out = normalise_search_text(text, false);
  EXPECT_EQ(out.chars, chars(U"ab ci"));
  EXPECT_EQ(out.index_map, (std::vector<std::uint32_t>{2, 3, 4, 7, 8}));
  EXPECT_EQ(normalise_search_text(text, true).chars, chars(U"Ab C\u0130"));
  // A run at the end leaves one trailing space.
  EXPECT_EQ(normalise_search_text(chars(U"x  "), false).chars, chars(U"x "));
}

TEST(FindMatches, QueriesOfWhiteSpaceFindNothing) {
  auto text = chars(U"a b c");
  EXPECT_TRUE(find_matches(text, "", false, false).empty());
  EXPECT_TRUE(find_matches(text, "   ", false, false).empty());
}

TEST(FindMatches, TwoWordsAcrossAnyWhiteSpace) {
  for (std::u32string_view page : {U"see red fox", U"see red\nfox", U"see red\u00A0 fox"}) {
    auto text = chars(page);
    auto matches = find_matches(text, "red  fox", false, false);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].start, 4u);
    EXPECT_EQ(matches[0].end, text.size() - 1);
  }
  auto text = chars(U"red fox");
  EXPECT_EQ(find_matches(text, "red fox  ", false, false).size(), 1u);
  EXPECT_EQ(find_matches(text, " fox", false, false), (std::vector<TextMatch>{{4, 6}}));
}

TEST(FindMatches, CaseFolding) {
  auto text = chars(U"word Word WORD");
  EXPECT_EQ(find_matches(text, "WORD", false, false).size(), 3u);
  EXPECT_EQ(find_matches(text, "WORD", true, false), (std::vector<TextMatch>{{10, 13}}));
  EXPECT_EQ(find_matches(chars(U"\u0130stanbul"), "istanbul", false, false).size(), 1u);
}

TEST(FindMatches, MatchesNeverOverlap) {
  EXPECT_EQ(find_matches(chars(U"aaaaa"), "aaa", false, false), (std::vector<TextMatch>{{0, 2}}));
}

TEST(FindMatches, WholeWordNeighbours) {
  struct Case {
    std::u32string_view page;
    bool found;
  };
  for (const Case& c : {Case{U"cat", true}, Case{U"(cat)", true}, Case{U"cat, dog", true}, Case{U"a cat b", true},
                        Case{U"cats", false}, Case{U"bobcat", false}, Case{U"cat9", false}, Case{U"_cat", false},
                        Case{U"\u00E9cat", false}, Case{U"cat\u00B2", false}}) {
    auto text = chars(c.page);
    EXPECT_EQ(!find_matches(text, "cat", false, true).empty(), c.found) << std::string(c.page.begin(), c.page.end());
    EXPECT_FALSE(find_matches(text, "cat", false, false).empty());
  }
}

TEST(MatchContext, WindowsAndWhiteSpace) {
  auto text = chars(U"hello   world\tand more");
  MatchContext context = match_context(text, 8, 12);
  EXPECT_EQ(context.before, "hello ");
  EXPECT_EQ(context.match, "world");
  EXPECT_EQ(context.after, " and more");
  EXPECT_EQ(match_context(text, 0, 4).before, "");
  std::u32string long_text(100, U'x');
  auto long_chars = chars(long_text);
  context = match_context(long_chars, 60, 60);
  EXPECT_EQ(context.before.size(), 48u);
  EXPECT_EQ(context.after.size(), 39u);
}

TEST(ReaderText, LineEndHyphensAndControlCharacters) {
  struct Case {
    std::u32string in;
    std::string out;
  };
  const Case cases[] = {
      {U"com\u0002pile", "com-\r\npile"},      // the engine's hyphen at a line end
      {U"com\u0002\r\npile", "com-\r\npile"},  // a line break already there is not doubled
      {U"com\u0002\npile", "com-\npile"},
      {U"ends com\u0002", "ends com-"},   // a selection that ends on the hyphen
      {U"a\tb\r\nc\nd", "a\tb\r\nc\nd"},  // tab and line breaks stay
      {std::u32string(U"a\u0000b\u0001c\u0003d\u001Fe\u000Bf\u000Cg", 13), "abcdefg"},  // every other C0 control goes
      {U"\u00ADsoft \u2010hyphen\u007F", "\u00ADsoft \u2010hyphen\u007F"},              // not C0: kept as they are
  };
  for (const auto& c : cases) EXPECT_EQ(reader_text(chars(c.in)), c.out) << to_utf8(chars(c.in));
  EXPECT_EQ(match_context(chars(U"to com\u0002pile it"), 3, 10).match, "com- pile");
  EXPECT_EQ(match_context(chars(U"a\u0007b c"), 2, 2).before, "a");
}

TEST(Utf8, RoundTripAndReplacement) {
  std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(from_utf8(text), chars(U"a\u00E9\u20AC\U0001F600"));
  EXPECT_EQ(to_utf8(from_utf8(text)), text);
  EXPECT_EQ(from_utf8("a\xFF"
                      "b"),
            chars(U"a\uFFFDb"));
  EXPECT_EQ(from_utf8("\xC0\xAF"), chars(U"\uFFFD"));        // overlong
  EXPECT_EQ(from_utf8("\xE2\x82"), chars(U"\uFFFD\uFFFD"));  // truncated
}

TEST(SurrogatePairs, APairIsOneCharacterAtItsFirstUnit) {
  // U+1D434 as Pdfium answers it (D835 DC34), between letters; lone halves and values past
  // U+10FFFF stay one U+FFFD each.
  const std::vector<std::uint32_t> units{'a', 0xD835, 0xDC34, 'b', 0xDC34, 0xD835, 'c', 0x110000, 0xD835};
  const std::vector<TextUnit> expected{{U'a', 0, 1, true},       {U'\U0001D434', 1, 2, true}, {U'b', 3, 1, true},
                                       {U'\uFFFD', 4, 1, false}, {U'\uFFFD', 5, 1, false},    {U'c', 6, 1, true},
                                       {U'\uFFFD', 7, 1, false}, {U'\uFFFD', 8, 1, false}};
  EXPECT_EQ(join_surrogate_pairs(units), expected);
  EXPECT_TRUE(join_surrogate_pairs({}).empty());
}

TEST(LogicalOrder, RightToLeftRunsReadFromTheRightAndBack) {
  struct Case {
    std::u32string visual;   // left to right as drawn
    std::u32string logical;  // as it is read
  };
  const Case cases[] = {
      {U"abc 123", U"abc 123"},                               // nothing right to left
      {U"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9",  // Hebrew: shalom olam
       U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
      {U"\u064A\u0628\u064A\u0628\u064E\u062D", U"\u062D\u064E\u0628\u064A\u0628\u064A"},  // habibi, with its fatha
      {U"see \u05DD\u05D5\u05DC\u05E9 here", U"see \u05E9\u05DC\u05D5\u05DD here"},        // a Hebrew word in English
      {U"\u05E3\u05D5\u05E1 PDF \u05DC\u05E9 \u05EA\u05DC\u05D9\u05D7\u05EA",              // an English word in Hebrew
       U"\u05EA\u05D7\u05D9\u05DC\u05EA \u05E9\u05DC PDF \u05E1\u05D5\u05E3"},
      {U"2023 \u05D4\u05E0\u05E9", U"\u05E9\u05E0\u05D4 2023"},                      // numbers keep their digits' order
      {U"\U0001D434\U0001D435 \u05D0\u05D1", U"\U0001D434\U0001D435 \u05D1\u05D0"},  // above U+FFFF: whole
  };
  for (const Case& c : cases) {
    const std::vector<char32_t> visual = chars(c.visual);
    std::vector<char32_t> read;
    for (std::uint32_t index : logical_order(visual)) read.push_back(visual[index]);
    EXPECT_EQ(to_utf8(read), to_utf8(chars(c.logical))) << to_utf8(visual);
    // And back: the text as read, drawn left to right, is what the page showed.
    const std::vector<char32_t> logical = chars(c.logical);
    std::vector<char32_t> drawn;
    for (std::uint32_t index : visual_order(logical)) drawn.push_back(logical[index]);
    EXPECT_EQ(to_utf8(drawn), to_utf8(visual)) << to_utf8(logical);
  }
  EXPECT_TRUE(logical_order({}).empty());
  EXPECT_TRUE(visual_order({}).empty());
}

}  // namespace
}  // namespace vellum::pagetext
