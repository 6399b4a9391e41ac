// Text run extraction: pieces, merging, the text state and the listing form.

#include "vellum/textedit/runs.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::textedit {
namespace {

using test::page_model;
using test::stream_body;

// Loads a page whose content stream is `content` and extracts the runs of page 0. A failed
// extraction marks the test as failed but does not stop it: the caller gets an empty vector, so
// check the size with ASSERT before indexing.
std::vector<TextRun> runs_of(const std::string& content, const std::string& extra_resources = "",
                             const std::vector<testsupport::NumberedObject>& extra = {}) {
  const doc::DocModel model = page_model(content, extra_resources, extra);
  auto runs = extract_text_runs(model, 0);
  EXPECT_TRUE(runs) << runs.error().message();
  return runs ? *runs : std::vector<TextRun>{};
}

std::vector<std::string> texts(const std::vector<TextRun>& runs) {
  std::vector<std::string> out;
  for (const TextRun& run : runs) out.push_back(run.text);
  return out;
}

TEST(Runs, TwoShowsOfOneLineMakeOneRun) {
  const auto runs = runs_of("BT /F1 12 Tf 100 700 Td (Hello) Tj ( World) Tj ET");
  ASSERT_EQ(runs.size(), 1u);
  const TextRun& run = runs[0];
  EXPECT_EQ(run.text, "Hello World");
  ASSERT_EQ(run.pieces.size(), 2u);
  // Operations count from zero over the whole stream, not just over the shows: BT is 0, Tf 1, Td
  // 2, and the two Tj are 3 and 4.
  EXPECT_EQ(run.pieces[0].op_index, 3u);
  EXPECT_EQ(run.pieces[1].op_index, 4u);
  EXPECT_TRUE(run.pieces[1].start_exact);
  // Hello in Helvetica is 2278/1000 em: the second piece starts where the first ended.
  EXPECT_NEAR(run.pieces[1].matrix[4], 100 + 2.278 * 12, 1e-4);
  // The advance is in thousandths of the font size with the sign of a TJ number, so text moving to
  // the right counts negative: -(722 + 556 + 222 + 222 + 556). The 12 pt size is not in it.
  EXPECT_DOUBLE_EQ(run.pieces[0].advance, -2278);
  EXPECT_TRUE(run.pieces[0].advance_known);
  EXPECT_EQ(run.matrix, (Matrix{1, 0, 0, 1, 100, 700}));
  // The box reaches one font size above the baseline: 700 + 12.
  EXPECT_DOUBLE_EQ(run.y1, 712);
  EXPECT_DOUBLE_EQ(run.size, 12);
}

TEST(Runs, GapsDecideMergingAndSpaces) {
  struct Case {
    double gap;  // between the end of Hello (22.78 pt at size 10) and World
    std::vector<std::string> runs;
  };
  // At size 10 a gap of 1 pt joins the pieces directly, 2 to 4.9 pt joins them with a space, and 6
  // pt splits them. Moving backwards, an overlap of 4.9 pt still joins and 5.2 pt splits, so about
  // half the size is the limit in that direction.
  const Case cases[] = {
      {2, {"Hello World"}},   {1, {"HelloWorld"}},        {6, {"Hello", "World"}},
      {-4.9, {"HelloWorld"}}, {-5.2, {"Hello", "World"}}, {4.9, {"Hello World"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    const std::string x = util::format_real(static_cast<float>(100 + 22.78 + c.gap));
    EXPECT_EQ(texts(runs_of("BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hello) Tj 1 0 0 1 " + x + " 700 Tm (World) Tj ET")),
              c.runs);
  }
}

// The threshold is tested from both sides: -120 reads as a space and -119 as kerning, which leaves
// the text whole but still counts in the advance.
TEST(Runs, TjNumbersOfAWordSpaceInsertASpace) {
  EXPECT_EQ(texts(runs_of("BT /F1 10 Tf [(Hel) -120 (lo)] TJ ET")), std::vector<std::string>{"Hel lo"});
  const auto runs = runs_of("BT /F1 10 Tf [(Hel) -119 (lo)] TJ ET");
  ASSERT_EQ(texts(runs), std::vector<std::string>{"Hello"});
  // The number moves the text: Hel (722 + 556 + 222), 119, lo (222 + 556).
  EXPECT_NEAR(runs[0].pieces[0].advance, -(1500 + 119 + 778), 1e-3);
}

TEST(Runs, EachCharacterKeepsTheCodeItWasReadFrom) {
  // A ligature, a space read from a TJ number and one from the gap between merged pieces; the
  // ends are byte offsets into the text.
  const std::vector<testsupport::NumberedObject> font = {
      {20,
       "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 1 /LastChar 2 /Widths [500 500] /ToUnicode 21 0 R "
       ">>"},
      {21, stream_body("beginbfchar <01> <00660069> <02> <0061> endbfchar")},
  };
  const doc::DocModel model = test::load_model(test::page_pdf_with_fonts(
      "BT /F4 10 Tf 1 0 0 1 100 700 Tm [<0102> -300 <02>] TJ 1 0 0 1 120 700 Tm <01> Tj ET", "/F4 20 0 R", font));
  const auto runs = extract_text_runs(model, 0).value();
  ASSERT_EQ(texts(runs), std::vector<std::string>{"fia a fi"});
  // Each entry pairs a code with the byte offset where its text ends; a space that was inserted
  // has no code. The first show is 500 + 500 + 300 + 500 thousandths, 18 pt at size 10, so it ends
  // at 118 and the second one at 120 leaves a 2 pt gap, read as the space ending at 6. The
  // ligature, code 1, covers two bytes, hence 2 and 8.
  EXPECT_EQ(runs[0].codes,
            (std::vector<ShownCode>{{1, 2}, {2, 3}, {std::nullopt, 4}, {2, 5}, {std::nullopt, 6}, {1, 8}}));
  // Without the font, the bytes are the text and no code is known.
  EXPECT_TRUE(runs_of("BT /F9 10 Tf (ab) Tj ET")[0].codes.empty());
}

TEST(Runs, WordGapIsTheMeanOfTheGapsThatReadAsSpaces) {
  struct Case {
    const char* content;
    std::optional<double> gap;
  };
  // Only gaps between shown characters that are wide enough to read as spaces enter the mean: (300
  // + 400) / 2 = 350. Numbers before the first or after the last character do not count, nor does
  // a space character in a string. In the last case 50 Tz halves the a to 2.78 pt, so the gap is
  // 104.78 - 102.78 = 2 pt, and dividing by 10 × 0.5 gives 400.
  const Case cases[] = {
      {"BT /F1 10 Tf [(a) -300 (b) -400 (c)] TJ ET", 350},
      // Kerning is no word gap; numbers between two strings add up; an empty string is no text.
      {"BT /F1 10 Tf [(a) -30 (b) -200 -100 (c) -500 () 20] TJ ET", 300},
      {"BT /F1 10 Tf [-500 (ab) -119 (c) -300] TJ ET", std::nullopt},
      {"BT /F1 10 Tf (a b) Tj ET", std::nullopt},
      // Two shows 2 pt apart at size 10: 2 / 10 × 1000 in text space, after the a's 556.
      {"BT /F1 10 Tf 1 0 0 1 100 700 Tm (a) Tj 1 0 0 1 107.56 700 Tm (b) Tj ET", 200},
      {"BT /F1 10 Tf 50 Tz 1 0 0 1 100 700 Tm (a) Tj 1 0 0 1 104.78 700 Tm (b) Tj ET", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto runs = runs_of(c.content);
    ASSERT_EQ(runs.size(), 1u);
    const auto gap = run_word_gap(runs[0]);
    // Both must agree on having a value before either is dereferenced below.
    ASSERT_EQ(gap.has_value(), c.gap.has_value());
    if (gap) {
      EXPECT_NEAR(*gap, *c.gap, 0.05);
    }
  }
}

// A font missing from the resources does not stop extraction or merging. Its widths are estimates,
// though, so a position that follows from them is marked inexact until an operator sets it anew.
TEST(Runs, UnknownFontsReadAsBytesWithGuessedWidths) {
  const auto runs = runs_of("BT /F9 10 Tf 100 700 Td (ab) Tj (cd) Tj 0 -20 Td (ef) Tj ET");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "abcd");
  EXPECT_FALSE(runs[0].pieces[0].advance_known);
  EXPECT_TRUE(runs[0].pieces[0].start_exact);
  EXPECT_FALSE(runs[0].pieces[1].start_exact) << "after text of unknown width";
  EXPECT_NEAR(runs[0].pieces[1].matrix[4], 110, 1e-9) << "half the size per glyph";
  EXPECT_TRUE(runs[1].pieces[0].start_exact) << "Td sets the position again";
}

TEST(Runs, TwoByteLookWithoutAFont) {
  // Four bytes with zero high bytes are taken as two two-byte codes, 2 × 5 pt wide, and the run is
  // not editable. The three bytes below cannot be split into pairs, so they count as single-byte
  // glyphs, 3 × 5 pt.
  const auto two = runs_of("BT /F9 10 Tf <00410042> Tj ET");
  ASSERT_EQ(two.size(), 1u);
  EXPECT_FALSE(two[0].editable);
  EXPECT_NEAR(two[0].x1 - two[0].x0, 10, 1e-9) << "two glyphs";
  const auto three = runs_of("BT /F9 10 Tf <004142> Tj ET");
  ASSERT_EQ(three.size(), 1u);
  EXPECT_TRUE(three[0].editable);
  EXPECT_NEAR(three[0].x1 - three[0].x0, 15, 1e-9) << "three glyphs";
}

TEST(Runs, StateDifferencesKeepPiecesApart) {
  struct Case {
    const char* between;  // operations between two shows of one line
    std::size_t runs;
  };
  // States are compared by value, not by which operators ran: "0 Tc" sets the default again and
  // keeps one run, while "0.5 Tc" makes two.
  const Case cases[] = {
      {"", 1},       {"1 0 0 rg", 2},                                          // the first piece had no colour
      {"0.5 Tc", 2}, {"0 Tc", 1},     {"/F3 10 Tf", 2}, {"/F1 10.005 Tf", 1},  // sizes within 0.01
      {"2 Tr", 2},   {"3 Ts", 2},                                              // another baseline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    EXPECT_EQ(runs_of("BT /F1 10 Tf 100 700 Td (a) Tj " + std::string(c.between) + " (b) Tj ET").size(), c.runs);
  }
  // Integer 1 and real 1.0 are different colours to the key.
  EXPECT_EQ(runs_of("BT /F1 10 Tf 1 0 0 rg (a) Tj 1.0 0 0 rg (b) Tj ET").size(), 2u);
  EXPECT_EQ(runs_of("BT /F1 10 Tf 1 0 0 rg (a) Tj 1 0 0 rg (b) Tj ET").size(), 1u);
}

TEST(Runs, RotatedTextBoxesFollowTheVectors) {
  // The matrix is a quarter turn anticlockwise, so all four box edges come from transformed
  // corners. The width of 9.44 pt goes to y and the size of 10 to x, from 300 down to 290; nothing
  // is added below the baseline.
  const auto runs = runs_of("BT /F1 10 Tf 0 1 -1 0 300 300 Tm (Hi) Tj ET");
  ASSERT_EQ(runs.size(), 1u);
  // Hi is 722 + 222: the advance runs up, the height to the left.
  EXPECT_NEAR(runs[0].x0, 290, 1e-9);
  EXPECT_NEAR(runs[0].x1, 300, 1e-9);
  EXPECT_NEAR(runs[0].y0, 300, 1e-9);
  EXPECT_NEAR(runs[0].y1, 309.44, 1e-4);
}

TEST(Runs, SavedStatesAndMalformedOperations) {
  // Q before any q, a Tf with one operand, a cm with five, a show of a number.
  const auto runs = runs_of(
      "Q BT /F1 10 Tf /F3 Tf 1 2 3 4 5 cm 5 Tj 100 700 Td (a) Tj ET q 2 0 0 2 0 0 cm BT /F1 10 "
      "Tf (b) Tj ET Q BT /F1 10 Tf (c) Tj ET");
  // The malformed operations are skipped without an error and leave the state alone: the
  // one-operand Tf keeps F1, the five-operand cm changes no matrix, and showing a number yields no
  // run.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].font, "F1");
  EXPECT_EQ(runs[1].matrix, (Matrix{2, 0, 0, 2, 0, 0}));
  // Q has undone the scaling by 2, and the new BT starts again at the origin.
  EXPECT_EQ(runs[2].matrix, (Matrix{1, 0, 0, 1, 0, 0}));
}

TEST(Runs, QuoteOperators) {
  const auto runs = runs_of("BT /F1 10 Tf 12 TL 100 700 Td (a) Tj (b) ' 2 1 (c) \" ET");
  ASSERT_EQ(runs.size(), 3u);
  // Both quote operators first move down by the leading of 12: 700, 688, 676. The double quote
  // also takes word spacing and then character spacing ahead of its string.
  EXPECT_DOUBLE_EQ(runs[1].matrix[5], 688);
  EXPECT_DOUBLE_EQ(runs[2].matrix[5], 676);
  EXPECT_DOUBLE_EQ(runs[2].word_spacing, 2);
  EXPECT_DOUBLE_EQ(runs[2].char_spacing, 1);
}

// The form's text is not listed although the page draws it. An empty result cannot hide a failed
// extraction here, because runs_of reports that itself.
TEST(Runs, OnlyThePagesOwnContentIsRead) {
  EXPECT_TRUE(runs_of("q /X1 Do Q", "/XObject << /X1 20 0 R >>",
                      {{20,
                        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> "
                        ">> /Length ? >>\nstream\nBT /F1 10 Tf (inside) Tj ET\nendstream"}})
                  .empty());
}

TEST(Runs, UndecodableContent) {
  // The open string swallows the rest of the stream, and extraction returns an error instead of
  // the runs so far. It is called directly because runs_of would fail the test on an error.
  const doc::DocModel model = page_model("BT (unterminated Tj ET");
  const auto runs = extract_text_runs(model, 0);
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().kind, EditTextError::Kind::Decode);
  EXPECT_TRUE(runs.error().message().starts_with("failed to decode content stream: ")) << runs.error().message();
}

TEST(Runs, FillColourForTheListing) {
  struct Case {
    const char* op;
    std::optional<std::array<double, 3>> rgb;
  };
  // Grey repeats in all three channels, and components above 1 are clamped, so 1 0 2 gives 1, 0,
  // 1. For CMYK, black darkens the other inks: 0 1 0 0.5 gives 0.5, 0, 0.5. Patterns,
  // two-component colours and a page that sets no colour have no RGB value.
  const Case cases[] = {
      {"0.5 g", std::array<double, 3>{0.5, 0.5, 0.5}},
      {"1 0 2 rg", std::array<double, 3>{1, 0, 1}},
      {"0 1 0 0.5 k", std::array<double, 3>{0.5, 0, 0.5}},
      {"/P0 scn", std::nullopt},
      {"0.2 0.4 sc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const auto runs = runs_of(std::string(c.op) + " BT /F1 10 Tf (a) Tj ET");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(fill_rgb(runs[0].fill), c.rgb);
  }
}

TEST(Runs, ListingForm) {
  const doc::DocModel model =
      page_model("q 2 0 0 2 0 0 cm BT /F2 10 Tf 10 300 Td (Hi) Tj ET Q BT /F9 8 Tf (x) Tj ET", "", {});
  auto runs = extract_text_runs(model, 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  const FontMap fonts = page_font_map(model, 0);
  const TextRunInfo first = text_run_info((*runs)[0], 0, fonts);
  // The font size is the Tf operand as written, while the drawn size and the baseline include the
  // cm scaling by 2: 10 becomes 20, and 300 becomes 600.
  EXPECT_EQ(first.font_size, 10);
  EXPECT_EQ(first.drawn_size, 20);
  EXPECT_EQ(first.baseline, 600);
  EXPECT_EQ(first.font_family, "Helvetica-BoldOblique");
  EXPECT_TRUE(first.bold && first.italic && !first.serif && !first.monospace);
  EXPECT_FALSE(first.color);
  // F9 is not among the page's fonts, so the family stays empty and no style flag is set. The
  // index is the one passed in.
  const TextRunInfo second = text_run_info((*runs)[1], 1, fonts);
  EXPECT_EQ(second.index, 1u);
  EXPECT_EQ(second.font_family, "");
  EXPECT_FALSE(second.bold || second.italic || second.serif || second.monospace);
}

}  // namespace
}  // namespace vellum::textedit
