// The helpers the stages share: merging runs and intervals, alignment, dominant sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "page_builder.hpp"

namespace vellum::convert {
namespace {

using Runs = std::vector<InlineRun>;

TEST(LayoutModel, MergeRunsJoinsEqualNeighboursOnly) {
  const auto bold = [](const char* text, float size = 11) { return InlineRun::text_run(text, size, true, false); };
  // NaN is not equal even to itself, so two runs that both carry it must stay separate.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Runs in;
    Runs out;
  };
  const Case cases[] = {
      {"equal style", {bold("a"), bold("b")}, {bold("ab")}},
      {"tab between", {bold("a"), InlineRun::tab(), bold("b")}, {bold("a"), InlineRun::tab(), bold("b")}},
      {"sizes differ", {bold("a", 11), bold("b", 12)}, {bold("a", 11), bold("b", 12)}},
      {"NaN never equal", {bold("a", nan), bold("b", nan)}, {bold("a", nan), bold("b", nan)}},
      {"breaks stay",
       {InlineRun::line_break(), InlineRun::line_break()},
       {InlineRun::line_break(), InlineRun::line_break()}},
      {"italic differs",
       {bold("a"), InlineRun::text_run("b", 11, true, true)},
       {bold("a"), InlineRun::text_run("b", 11, true, true)}},
  };
  for (const auto& c : cases) {
    const Runs merged = merge_runs(c.in);
    ASSERT_EQ(merged.size(), c.out.size()) << c.what;
    // Sizes are not compared here: NaN would fail an equality check against itself even when the
    // merge is right.
    for (std::size_t i = 0; i < merged.size(); ++i) {
      EXPECT_EQ(merged[i].kind, c.out[i].kind) << c.what;
      EXPECT_EQ(merged[i].text, c.out[i].text) << c.what;
    }
  }
}

TEST(LayoutModel, MergeIntervalsUnitesTouchingOnes) {
  // The input is out of order on purpose. {0, 2} and {2, 3} share only the point 2, and that is
  // enough to unite them.
  auto merged = merge_intervals({{5, 8}, {0, 2}, {2, 3}});
  EXPECT_EQ(merged, (std::vector<std::pair<float, float>>{{0, 3}, {5, 8}}));
  EXPECT_TRUE(merge_intervals({}).empty());
  // An interval inside another must not pull the end back: the result ends at 10, not at 2.
  EXPECT_EQ(merge_intervals({{0, 10}, {1, 2}}), (std::vector<std::pair<float, float>>{{0, 10}}));
}

// Sets only the horizontal extent, leaving the other fields at their defaults.
TextLine line_from(float x0, float x1) {
  TextLine line;
  TextPiece piece;
  piece.x0 = x0;
  piece.x1 = x1;
  line.pieces.push_back(piece);
  return line;
}

// The cases turn on the gaps to the two edges. {250, 362} leaves 178 on both sides and is centred;
// {80, 532} also leaves equal gaps, but of 8, less than the size of 11, so it counts as starting
// at the left. A right edge missed by 0.5 or 1 still counts as reached, while 520 misses it by 20
// and makes the text ragged. Justified text needs more than two lines as evidence.
TEST(LayoutModel, ParagraphAlignment) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> lines;
    TextAlign align;
  };
  // Left edge 72, right edge 540, size 11.
  const Case cases[] = {
      {"centred title", {{250, 362}}, TextAlign::Center},
      {"centred but near the left edge", {{80, 532}}, TextAlign::Left},
      {"flush right, starting late", {{400, 540}, {420, 539}}, TextAlign::Right},
      {"flush right from the left edge", {{72, 540}, {80, 540}, {72, 540}}, TextAlign::Justify},
      {"two full lines are never justified", {{72, 540}, {72, 540}}, TextAlign::Left},
      {"justified with a short last line", {{72, 540}, {72, 539.5f}, {72, 300}}, TextAlign::Justify},
      {"ragged", {{72, 520}, {72, 540}, {72, 300}}, TextAlign::Left},
  };
  for (const auto& c : cases) {
    std::vector<TextLine> lines;
    for (auto [a, b] : c.lines) lines.push_back(line_from(a, b));
    // The pointers are taken in a second loop, once all lines are in place; growing the vector
    // afterwards could move the lines and leave the pointers dangling.
    std::vector<const TextLine*> pointers;
    for (const auto& l : lines) pointers.push_back(&l);
    EXPECT_EQ(paragraph_alignment(pointers, 72, 540, 11), c.align) << c.what;
  }
}

TEST(LayoutModel, DominantSizeVotesInHalfPoints) {
  TextPiece piece;
  for (float size : {10.0f, 10.0f, 12.0f, 12.0f}) piece.chars.push_back(LayoutChar{U'a', size});
  piece.chars.push_back(LayoutChar{U' ', 20.0f});  // spaces do not vote
  // The vector holds a copy of the piece, so the later vote has to be added through pieces[0].
  std::vector<TextPiece> pieces{piece};
  EXPECT_EQ(dominant_size(pieces), 10.0f);  // a tie goes to the smaller size
  // With no characters to vote, the answer falls back to 12.
  EXPECT_EQ(dominant_size({}), 12.0f);
  pieces[0].chars.push_back(LayoutChar{U'b', 12.2f});  // 24.4 rounds to 24, a third vote for 12
  EXPECT_EQ(dominant_size(pieces), 12.0f);
}

TEST(LayoutModel, PieceRunsFollowTheCharactersStyle) {
  TextPiece piece;
  piece.chars = {LayoutChar{U'A', 11, true}, LayoutChar{U'b', 11, true}, LayoutChar{U'c', 11, false},
                 LayoutChar{U'\u00E9', 11, false}};
  // The runs split where bold changes, between b and c. The last character is one code point but
  // two bytes in the UTF-8 text of its run.
  const auto runs = piece_runs(piece);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "Ab");
  EXPECT_TRUE(runs[0].bold);
  EXPECT_EQ(runs[1].text, "c\xC3\xA9");
}

}  // namespace
}  // namespace vellum::convert
