#include "vellum/convert/markdown.hpp"

#include <gtest/gtest.h>

namespace vellum::convert {
namespace {

InlineRun text(const char* t, bool bold = false, bool italic = false) { return InlineRun::text_run(t, 11, bold, italic); }
ParagraphBlock paragraph(std::vector<InlineRun> runs) { return ParagraphBlock{std::move(runs)}; }

std::string markdown_of(std::vector<LayoutBlock> blocks) {
  DocumentLayout layout;
  layout.pages.push_back(LayoutPage{std::move(blocks), 612, 792});
  return write_markdown(layout);
}

TEST(Markdown, EmptyAndPictureOnlyLayoutsGiveNothing) {
  EXPECT_EQ(write_markdown(DocumentLayout{}), "");
  EXPECT_EQ(markdown_of({PictureBlock{true, {1}, 10, 10, 1, 1}}), "");
  EXPECT_EQ(markdown_of({paragraph({text("   ")})}), "");
}

TEST(Markdown, InlineStyles) {
  struct Case {
    const char* what;
    std::vector<InlineRun> runs;
    const char* markdown;
  };
  const Case cases[] = {
      {"bold word with spaces", {text("the"), text(" total ", true), text("is")}, "the **total** is\n"},
      {"bold spaces only", {text("a"), text("   ", true), text("b")}, "a   b\n"},
      {"bold italic", {text("both", true, true)}, "***both***\n"},
      {"italic", {text("x", false, true)}, "*x*\n"},
      {"escapes", {text("a_b*c\\d`e #|-[")}, "a\\_b\\*c\\\\d\\`e #|-[\n"},
      {"hard break", {text("word   "), InlineRun::line_break(), text("next"), InlineRun::line_break()}, "word  \nnext\n"},
      {"tab", {text("a"), InlineRun::tab(), text("b")}, "a    b\n"},
      {"bullet line", {text("intro"), InlineRun::line_break(), text("\xE2\x80\xA2  item")}, "intro  \n- item\n"},
      {"digits stay", {text("1. first")}, "1. first\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_of({paragraph(c.runs)}), c.markdown) << c.what;
}

TEST(Markdown, BlocksAndListSeparators) {
  EXPECT_EQ(markdown_of({HeadingBlock{{text("Intro_duction")}, TextAlign::Center, 2},
                         paragraph({text("\xE2\x80\xA2 one")}), paragraph({text("\xE2\x80\xA2 two")}),
                         paragraph({text("after")})}),
            "## Intro\\_duction\n\n- one\n- two\n\nafter\n");
}

TEST(Markdown, Tables) {
  TableBlock table;
  table.columns = {TableColumn{0, 1, TextAlign::Left}, TableColumn{2, 3, TextAlign::Center},
                   TableColumn{4, 5, TextAlign::Right}};
  table.rows = {{{text("a|b   c")}, {text("x")}, {}}, {{text("1")}, {text("2")}, {text("3")}}};
  EXPECT_EQ(markdown_of({table}), "| a\\|b c | x |  |\n| --- | :---: | ---: |\n| 1 | 2 | 3 |\n");
  EXPECT_EQ(markdown_alignment_row(table.columns), (std::vector<std::string>{"---", ":---:", "---:"}));
  EXPECT_EQ(markdown_of({TableBlock{}}), "");
}

}  // namespace
}  // namespace vellum::convert
