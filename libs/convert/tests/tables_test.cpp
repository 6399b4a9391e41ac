// Ruling lines and table detection.
#include <gtest/gtest.h>

#include "page_builder.hpp"

namespace vellum::convert {
namespace {

using testing::PageBuilder;
using testing::run_texts;

// Draws one line of cells at the given x positions (size 10).
void row(PageBuilder& b, float baseline, std::vector<std::pair<float, std::string>> cells, bool bold = false) {
  // Cells are drawn in the order given and share one baseline; the line is closed once, after the
  // last of them, so all pieces of a call belong to the same line.
  for (const auto& [x, text] : cells) b.text(text, x, baseline, 10, bold);
  b.line_end();
}

// The lines are kept beside the tables because a table's line_indices are positions in this list.
struct Found {
  std::vector<LayoutTable> tables;
  PageLines lines;
};

// The rules are worked out first and passed to both later steps, so lines and tables are built
// from the same ruling lines. Tables are found among the finished lines, hence the order.
Found detect(const PageBuilder& b) {
  const PageRules rules = page_rules(b.page);
  Found found;
  found.lines = page_lines(b.page, rules);
  found.tables = detect_tables(found.lines.lines, rules);
  return found;
}

// Turns each row into one string so a whole table can be compared at once. The bar goes before
// each cell but the first, so a row of three cells has two bars even when a cell has no text.
std::vector<std::string> cells_of(const LayoutTable& table) {
  std::vector<std::string> out;
  for (const auto& r : table.rows) {
    std::string text;
    for (std::size_t c = 0; c < r.size(); ++c) text += (c ? "|" : "") + run_texts(r[c]);
    out.push_back(text);
  }
  return out;
}

TEST(Tables, RulesFromPathBoxes) {
  PageBuilder b(612, 792);
  b.stroke(100, 200, 300, 204);  // wider than tall: horizontal through its middle
  b.stroke(50, 100, 52, 400);    // taller than wide: vertical
  b.stroke(10, 10, 20, 20);      // a square counts as horizontal
  const PageRules rules = page_rules(b.page);
  ASSERT_EQ(rules.horizontal.size(), 2u);
  ASSERT_EQ(rules.vertical.size(), 1u);
  // Halfway between the box edges: (200 + 204) / 2 = 202. The vertical rule below gets x = 51 from
  // 50 and 52 in the same way.
  EXPECT_FLOAT_EQ(rules.horizontal[0].y, 202);
  EXPECT_FLOAT_EQ(rules.horizontal[0].left, 100);
  EXPECT_FLOAT_EQ(rules.horizontal[0].right, 300);
  EXPECT_FLOAT_EQ(rules.vertical[0].x, 51);
  EXPECT_FLOAT_EQ(rules.vertical[0].top, 100);
  EXPECT_FLOAT_EQ(rules.vertical[0].bottom, 400);
  // The square was drawn last, so it comes second among the horizontals, at (10 + 20) / 2 = 15.
  EXPECT_FLOAT_EQ(rules.horizontal[1].y, 15);
}

TEST(Tables, OnePieceLinesAreNoTable) {
  PageBuilder b;
  // Even spacing and a shared left edge are not enough: without a second piece on the line there
  // is no column to find.
  for (int i = 0; i < 5; ++i) row(b, 100 + 14.0f * i, {{72, "Only one piece per line"}});
  EXPECT_TRUE(detect(b).tables.empty());
}

TEST(Tables, TwoAlignedLinesMakeATableUnlessTheyAreProse) {
  PageBuilder b;
  row(b, 100, {{72, "Name"}, {300, "Value"}});
  row(b, 114, {{72, "Alpha"}, {300, "12"}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(cells_of(found.tables[0]), (std::vector<std::string>{"Name|Value", "Alpha|12"}));
  // Indices count from 0 in the order of the page's lines, here the order of drawing.
  EXPECT_EQ(found.tables[0].line_indices, (std::vector<std::size_t>{0, 1}));

  PageBuilder prose;
  // At size 10 the builder's characters are 5 pt wide ("Count" spans 200 to 225 in the header
  // test), so each piece is 175 pt wide: 72 to 247 and 320 to 495. The two lines align as well as
  // the ones above; the long texts make them prose set in two columns.
  const std::string long_text(35, 'x');
  row(prose, 100, {{72, long_text}, {320, long_text}});
  row(prose, 114, {{72, long_text}, {320, long_text}});
  EXPECT_TRUE(detect(prose).tables.empty());
}

TEST(Tables, ContinuationLinesJoinTheirRowOrEndTheTable) {
  // Rows 30 pt apart; a one-piece line 12 pt under the first row, inside the first column.
  PageBuilder b;
  row(b, 100, {{72, "Item"}, {300, "1"}});
  row(b, 112, {{72, "continued"}});
  row(b, 130, {{72, "Other"}, {300, "2"}});
  row(b, 160, {{72, "Third"}, {300, "3"}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(cells_of(found.tables[0]), (std::vector<std::string>{"Item continued|1", "Other|2", "Third|3"}));

  // The same line standing in the gutter between the columns ends the table before it.
  PageBuilder gutter;
  row(gutter, 100, {{72, "Item"}, {300, "1"}});
  row(gutter, 130, {{72, "Other"}, {300, "2"}});
  row(gutter, 142, {{200, "gap"}});
  row(gutter, 160, {{72, "Third"}, {300, "3"}});
  row(gutter, 190, {{72, "Fourth"}, {300, "4"}});
  found = detect(gutter);
  ASSERT_EQ(found.tables.size(), 2u);
  EXPECT_EQ(found.tables[0].line_indices, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(found.tables[1].line_indices, (std::vector<std::size_t>{3, 4}));
}

TEST(Tables, APieceAcrossTwoColumnsEndsTheTable) {
  PageBuilder b;
  row(b, 100, {{72, "a"}, {200, "b"}, {300, "c"}});
  row(b, 114, {{72, "d"}, {200, "e"}, {300, "f"}});
  // 24 characters of 5 pt reach from 190 to 310, over both "b" (from 200) and "c" (from 300). No
  // single column can take the piece, so the whole line is left out, "g" included.
  row(b, 128, {{72, "g"}, {190, std::string(24, 'w')}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].line_indices, (std::vector<std::size_t>{0, 1}));
}

TEST(Tables, TrailingCaptionIsTrimmedUnlessBoxed) {
  PageBuilder b;
  row(b, 100, {{72, "a"}, {300, "b"}});
  row(b, 114, {{72, "c"}, {300, "d"}});
  row(b, 126, {{72, "Note"}});
  // at() throws when no table was found, so the test fails there instead of reading past the end.
  EXPECT_EQ(detect(b).tables.at(0).line_indices, (std::vector<std::size_t>{0, 1}));

  // The same three lines with a vertical rule on either side of the cells, from above the first
  // line to below the note. Lying inside this frame makes the note the table's last row.
  PageBuilder boxed = b;
  boxed.vrule(70, 80, 140);
  boxed.vrule(320, 80, 140);
  auto found = detect(boxed);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].line_indices, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Tables, AWideGapEndsTheRegion) {
  PageBuilder b;
  row(b, 100, {{72, "a"}, {300, "b"}});
  row(b, 114, {{72, "c"}, {300, "d"}});
  row(b, 150, {{72, "e"}, {300, "f"}});  // 36 - 10 = 26 pt of white: more than 2.5 sizes
  // The line after the gap stands alone, and one line does not make a second table.
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].line_indices, (std::vector<std::size_t>{0, 1}));
}

TEST(Tables, RuledTablesGroupEverythingBetweenTwoRules) {
  PageBuilder b;
  row(b, 100, {{72, "Head"}, {300, "Col"}});
  row(b, 120, {{72, "a"}, {300, "1"}});
  row(b, 132, {{72, "a2"}, {300, "1b"}});
  row(b, 152, {{72, "b"}, {300, "2"}});
  row(b, 164, {{72, "b2"}, {300, "2b"}});
  // The rules fall between baselines 100 and 120 and between 132 and 152, which leaves three bands
  // holding one, two and two lines. Each band becomes one row, its lines joined column by column;
  // the last band needs no rule beneath it.
  for (float y : {105.0f, 137.0f}) b.hrule(y, 70, 320);
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(cells_of(found.tables[0]), (std::vector<std::string>{"Head|Col", "a a2|1 1b", "b b2|2 2b"}));
}

TEST(Tables, RowsOfEqualPitchAndShortLinesThatMerge) {
  PageBuilder b;
  row(b, 100, {{72, "a"}, {300, "1"}});
  row(b, 120, {{72, "b"}, {300, "2"}});
  row(b, 140, {{72, "c"}, {300, "3"}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  // With 20 pt between all lines, none is close enough to its neighbour to be merged, so each
  // stays a row.
  EXPECT_EQ(found.tables[0].rows.size(), 3u);

  PageBuilder merged;
  row(merged, 100, {{72, "a"}, {300, "1"}});
  row(merged, 120, {{72, "b"}, {300, "2"}});
  row(merged, 130, {{300, "more"}});  // 10 pt under: closer than 0.75 of the 20 pt pitch
  // This line is also 10 pt below the one before it, yet it must start a row of its own; unlike
  // "more" it has a piece in both columns.
  row(merged, 140, {{72, "c"}, {300, "3"}});
  found = detect(merged);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(cells_of(found.tables[0]), (std::vector<std::string>{"a|1", "b|2 more", "c|3"}));
}

TEST(Tables, HeaderRowsAndColumnAlignment) {
  PageBuilder b;
  row(b, 100, {{72, "Name"}, {300, "Amount"}}, true);
  // The amounts start at 315, 325 and 310 but all end at 340 (315 + 5 × 5, 325 + 3 × 5, 310 + 6 ×
  // 5), which makes the column right-aligned. The title ends at 330 and must not spoil that.
  row(b, 114, {{72, "Rent"}, {315, "1,200"}});
  row(b, 128, {{72, "Food"}, {325, "350"}});
  row(b, 142, {{72, "Car"}, {310, "12,000"}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  const auto& table = found.tables[0];
  EXPECT_TRUE(table.header);
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[0].align, TextAlign::Left);
  EXPECT_EQ(table.columns[1].align, TextAlign::Right);

  PageBuilder all_bold;
  // Bold marks a header by contrast with the rows below; when the other row is bold too, the first
  // is ordinary data.
  row(all_bold, 100, {{72, "A"}, {300, "B"}}, true);
  row(all_bold, 114, {{72, "C"}, {300, "D"}}, true);
  found = detect(all_bold);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_FALSE(found.tables[0].header);
}

TEST(Tables, AHeaderTitleBesideItsColumnJoinsIt) {
  // "Count" is set right of the numbers below it, their bands apart: one column, titled; a
  // column with cells of its own keeps its own title.
  PageBuilder b;
  row(b, 100, {{72, "Name"}, {200, "Count"}, {300, "Kind"}}, true);
  // The numbers cover 170 to 185 while "Count" starts at 200, so by position alone they would be
  // two columns.
  for (int i = 0; i < 3; ++i)
    row(b, 114 + 14.0f * i, {{72, "Item" + std::to_string(i)}, {170, "15" + std::to_string(i)}, {300, "open"}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  const auto& table = found.tables[0];
  EXPECT_TRUE(table.header);
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(cells_of(table),
            (std::vector<std::string>{"Name|Count|Kind", "Item0|150|open", "Item1|151|open", "Item2|152|open"}));
  // The joined column spans both bands, from the left edge of the numbers to the right edge of the
  // title, 200 + 5 × 5 = 225.
  EXPECT_FLOAT_EQ(table.columns[1].left, 170);
  EXPECT_FLOAT_EQ(table.columns[1].right, 225);
  EXPECT_NEAR(table.row_pitch, 14, 0.01);
}

TEST(Tables, TablesEndWithTheirPage) {
  PageBuilder b;
  row(b, 700, {{72, "x"}, {300, "1"}});
  row(b, 714, {{72, "y"}, {300, "2"}});
  auto found = detect(b);
  ASSERT_EQ(found.tables.size(), 1u);
  // No line follows to close the table, so the end of the list must do it without dropping the
  // last row. There is one flag for each line of the page.
  EXPECT_EQ(table_line_flags(found.lines.lines.size(), found.tables), (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace vellum::convert
