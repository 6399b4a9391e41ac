/*
 * Checks the Markdown writer by comparing whole output strings. Runs made by md_run go into
 * paragraphs, headings or tables, markdown_of puts those blocks on a single page, and
 * write_markdown turns the layout into text. An expected string therefore covers block separators
 * and the final newline as well as the styled text.
 */
#include "vellum/convert/markdown.hpp"

#include <gtest/gtest.h>

namespace vellum::convert {
namespace {

InlineRun md_run(const char* t, bool bold = false, bool italic = false) {
  return InlineRun::text_run(t, 11, bold, italic);
}
ParagraphBlock paragraph(std::vector<InlineRun> runs) { return ParagraphBlock{std::move(runs)}; }

std::string markdown_of(std::vector<LayoutBlock> blocks) {
  DocumentLayout layout;
  layout.pages.push_back(LayoutPage{std::move(blocks), 612, 792});
  return write_markdown(layout);
}

TEST(Markdown, EmptyAndPictureOnlyLayoutsGiveNothing) {
  EXPECT_EQ(write_markdown(DocumentLayout{}), "");
  EXPECT_EQ(markdown_of({PictureBlock{true, {1}, 10, 10, 1, 1}}), "");
  // A paragraph of nothing but spaces leaves no trace, not even a newline.
  EXPECT_EQ(markdown_of({paragraph({md_run("   ")})}), "");
}

TEST(Markdown, InlineStyles) {
  struct Case {
    const char* what;
    std::vector<InlineRun> runs;
    const char* markdown;
  };
  // Spaces at the ends of a bold run must land outside the markers, because Markdown does not read
  // ** followed by a space as opening emphasis: " total " gives " **total** ". A trailing line
  // break adds nothing, and spaces before a break shrink to the two that make it hard.
  const Case cases[] = {
      {"bold word with spaces", {md_run("the"), md_run(" total ", true), md_run("is")}, "the **total** is\n"},
      {"bold spaces only", {md_run("a"), md_run("   ", true), md_run("b")}, "a   b\n"},
      {"bold italic", {md_run("both", true, true)}, "***both***\n"},
      {"italic", {md_run("x", false, true)}, "*x*\n"},
      {"escapes", {md_run("a_b*c\\d`e #|-[")}, "a\\_b\\*c\\\\d\\`e #|-[\n"},
      {"hard break",
       {md_run("word   "), InlineRun::line_break(), md_run("next"), InlineRun::line_break()},
       "word  \nnext\n"},
      {"tab", {md_run("a"), InlineRun::tab(), md_run("b")}, "a    b\n"},
      {"bullet line", {md_run("intro"), InlineRun::line_break(), md_run("\xE2\x80\xA2  item")}, "intro  \n- item\n"},
      {"digits stay", {md_run("1. first")}, "1. first\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_of({paragraph(c.runs)}), c.markdown) << c.what;
}

TEST(Markdown, BlocksAndListSeparators) {
  // Neighbouring list items are parted by one newline, other blocks by a blank line.
  EXPECT_EQ(markdown_of({HeadingBlock{{md_run("Intro_duction")}, TextAlign::Center, 2},
                         paragraph({md_run("\xE2\x80\xA2 one")}), paragraph({md_run("\xE2\x80\xA2 two")}),
                         paragraph({md_run("after")})}),
            "## Intro\\_duction\n\n- one\n- two\n\nafter\n");
}

TEST(Markdown, Tables) {
  TableBlock table;
  table.columns = {TableColumn{0, 1, TextAlign::Left}, TableColumn{2, 3, TextAlign::Center},
                   TableColumn{4, 5, TextAlign::Right}};
  // The first row becomes the header, above the alignment row. An empty cell still gets its bars,
  // so the column count holds.
  table.rows = {{{md_run("a|b   c")}, {md_run("x")}, {}}, {{md_run("1")}, {md_run("2")}, {md_run("3")}}};
  EXPECT_EQ(markdown_of({table}), "| a\\|b c | x |  |\n| --- | :---: | ---: |\n| 1 | 2 | 3 |\n");
  EXPECT_EQ(markdown_alignment_row(table.columns), (std::vector<std::string>{"---", ":---:", "---:"}));
  EXPECT_EQ(markdown_of({TableBlock{}}), "");
}

}  // namespace
}  // namespace vellum::convert
