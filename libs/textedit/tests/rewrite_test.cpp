// Page content rewriting and the run edits: what replaces removed operations, the appended
// block, the in-place way, the page-box test, and the refusals.

#include "vellum/textedit/rewrite.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::textedit {
namespace {

using test::page_content;
using test::page_model;
namespace ts = vellum::testsupport;

std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<TextRun> runs_in(const doc::DocModel& model) {
  auto runs = extract_text_runs(model, 0);
  EXPECT_TRUE(runs) << runs.error().message();
  return runs ? *runs : std::vector<TextRun>{};
}

// The operators of content, one string.
std::string operators(std::string_view content) {
  auto ops = pdf::parse_content(bytes_of(content));
  std::string out;
  for (const auto& op : ops.value()) out += (out.empty() ? "" : " ") + op.op;
  return out;
}

TEST(RemoveRuns, WhatTakesTheRemovedOperationsPlace) {
  struct Case {
    const char* content;
    const char* after;  // the content after removing the page's first run
  };
  const Case cases[] = {
      // A Tj of known advance leaves its advance as a TJ number.
      {"BT /F1 10 Tf (Hello) Tj /F3 10 Tf (x) Tj ET", "BT\n/F1 10 Tf\n[-2278.0] TJ\n/F3 10 Tf\n(x) Tj\nET\n"},
      {"BT /F1 10 Tf 12 TL (a) ' /F3 10 Tf (x) Tj ET",
       "BT\n/F1 10 Tf\n12 TL\nT*\n[-556.0] TJ\n/F3 10 Tf\n(x) Tj\nET\n"},
      // a at 10 pt with Tc 2: (556 × 10 / 1000 + 2) in text units, written back per 1000.
      {"BT /F1 10 Tf 12 TL 1 2 (a) \" /F3 10 Tf (x) Tj ET",
       "BT\n/F1 10 Tf\n12 TL\n1 Tw\n2 Tc\nT*\n[-756.0] TJ\n/F3 10 Tf\n(x) Tj\nET\n"},
      // Unknown advance with nothing after it in the text object: nothing takes its place.
      {"BT /F9 10 Tf (ab) Tj ET BT /F1 10 Tf (x) Tj ET", "BT\n/F9 10 Tf\nET\nBT\n/F1 10 Tf\n(x) Tj\nET\n"},
      {"BT /F9 10 Tf (ab) Tj /F1 10 Tf 0 -12 Td (x) Tj ET", "BT\n/F9 10 Tf\n/F1 10 Tf\n0 -12 Td\n(x) Tj\nET\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const doc::DocModel model = page_model(c.content);
    const auto runs = runs_in(model);
    ASSERT_FALSE(runs.empty());
    const TextRun* first[] = {&runs[0]};
    const auto content = doc::doc_page_content(model, 0).value();
    auto removed = remove_run_ops(content, first, std::nullopt);
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(bytes_text(*removed), c.after);
  }
}

TEST(RemoveRuns, UnknownWidthsBeforeMoreTextAreRefused) {
  // Dropping (ab) would slide (x) back by an advance nobody knows.
  const doc::DocModel model = page_model("BT /F9 10 Tf 1 0 0 1 100 700 Tm (ab) Tj /F1 10 Tf (x) Tj ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 2u);
  const TextRun* first[] = {&runs[0]};
  const auto content = doc::doc_page_content(model, 0).value();
  auto refused = remove_run_ops(content, first, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "this text's font does not give its character widths, so changing or moving it would shift the text "
            "beside it");
  // Removing both leaves nothing to slide; the in-place way keeps the old behaviour.
  const TextRun* both[] = {&runs[0], &runs[1]};
  EXPECT_TRUE(remove_run_ops(content, both, std::nullopt));
  EXPECT_TRUE(remove_run_ops(content, first, std::nullopt, {.unknown_shift = UnknownShift::Allow}));
}

TEST(RemoveRuns, ReplacementAndStaleInput) {
  const doc::DocModel model = page_model("BT /F1 10 Tf (a) Tj (b) Tj (c) Tj ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].pieces.size(), 3u);
  const TextRun* one[] = {&runs[0]};
  const auto content = doc::doc_page_content(model, 0).value();
  const std::vector<pdf::ContentOperation> replacement{pdf::op("X"), pdf::op("Y"), pdf::op("Z")};
  auto replaced = remove_run_ops(content, one, replacement);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(operators(bytes_text(*replaced)), "BT Tf X Y Z TJ TJ ET");

  // The first piece's operator changed: the replacement finds no place.
  const auto changed = bytes_of("BT /F1 10 Tf [(a)] TJ (b) Tj (c) Tj ET");
  auto stale = remove_run_ops(changed, one, replacement);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, EditTextError::Kind::RunMoved);
  // One run: two matching pieces of three are enough.
  EXPECT_TRUE(remove_run_ops(changed, one, std::nullopt));
  // Two runs: every piece must match.
  TextRun other = runs[0];
  other.pieces.erase(other.pieces.begin() + 1, other.pieces.end());
  other.pieces[0].op_index = 99;
  const TextRun* two[] = {&runs[0], &other};
  EXPECT_EQ(remove_run_ops(content, two, std::nullopt).error().kind, EditTextError::Kind::RunMoved);
  // Nothing at the recorded places.
  EXPECT_EQ(remove_run_ops(bytes_of("q Q"), one, std::nullopt).error().kind, EditTextError::Kind::RunMoved);
}

TEST(ContentBlock, WrappingAndTextState) {
  EXPECT_EQ(bytes_text(append_content_block({}, bytes_of("BT ET"))), "q\n\nQ\nBT ET");
  EXPECT_TRUE(text_state_ops(0, 0, 0, 100).empty());
  const auto ops = text_state_ops(2, 0.5, 0, 90);
  EXPECT_EQ(bytes_text(pdf::encode_content(ops)), "2 Tr\n0.5 Tc\n90.0 Tz\n");
  EXPECT_EQ(
      bytes_text(pdf::encode_content(balance_saves(pdf::parse_content(bytes_of("Q q 2 0 0 2 0 0 cm q Q")).value()))),
      "q\n2 0 0 2 0 0 cm\nq\nQ\nQ\n");
}

TEST(ReplaceRun, ExactRunsAreReplacedWhereTheyStood) {
  // The new text in the run's place, in its state, then a TJ number to where the old text ended:
  // what follows in the text object stays put, and the page reads in its order.
  doc::DocModel model = page_model(
      "0 0 1 rg BT /F1 12 Tf 2 Tr 100 700 Td (Hello) Tj 1 0 0 rg (!) Tj ET BT /F1 12 Tf 100 600 Td (next) Tj ET");
  const auto runs = runs_in(model);
  ASSERT_TRUE(replace_run_text(model, runs[0], "Howdy"));
  EXPECT_EQ(page_content(model),
            "0 0 1 rg\nBT\n/F1 12 Tf\n2 Tr\n100 700 Td\n<486f776479> Tj\n[778.0] TJ\n1 0 0 rg\n(!) Tj\nET\n"
            "BT\n/F1 12 Tf\n100 600 Td\n(next) Tj\nET\n");
  const auto after = runs_in(model);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].text, "Howdy");
  EXPECT_EQ(after[1].text, "!");
  EXPECT_DOUBLE_EQ(after[1].x0, runs[1].x0) << "the text after it stays where it was";
  EXPECT_EQ(after[2].text, "next");
}

TEST(ReplaceRun, LeftoverSavesAroundTheBlockAreClosed) {
  // New text of unknown width goes to a block of its own. An unmatched q with a cm, and a Q with
  // nothing open: the block still draws in page space.
  doc::DocModel model = page_model("Q q 1 0 0 1 50 50 cm BT /F9 12 Tf 100 700 Td (Hello) Tj ET");
  ASSERT_TRUE(replace_run_text(model, runs_in(model)[0], "Hi"));
  const auto after = runs_in(model);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].matrix, (Matrix{1, 0, 0, 1, 150, 750}));
  EXPECT_EQ(operators(page_content(model)), "q q cm BT Tf Td ET Q Q q BT Tf Tm Tj ET Q");
}

TEST(ReplaceRun, PageBoxTest) {
  // Hello at 10 pt is 22.78 wide; the page ends at 612.
  struct Case {
    double x;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {612.5 - 22.78, "Hello", true},  // ends exactly 0.5 beyond the edge
      {612.6 - 22.78, "Hello", false},
      {620, "Hello", true},  // the run already sticks out: not tested
      {600, "", true},       // an empty text draws an empty string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const std::string x = util::format_real(static_cast<float>(c.x));
    doc::DocModel model = page_model("BT /F1 10 Tf " + x + " 700 Td (a) Tj ET");
    const std::string before = page_content(model);
    auto done = replace_run_text(model, runs_in(model)[0], c.text);
    EXPECT_EQ(bool(done), c.accepted) << (done ? "" : done.error().message());
    if (!done) {
      EXPECT_EQ(done.error().message(),
                "the new text is too long for its line: it would run past the edge of the "
                "page. Shorten it, or split the change across lines");
      EXPECT_EQ(page_content(model), before);
    }
  }
  // A font without widths cannot be measured, so it is not tested.
  doc::DocModel unknown = page_model("BT /F9 10 Tf 605 700 Td (a) Tj ET");
  EXPECT_TRUE(replace_run_text(unknown, runs_in(unknown)[0], "wide text"));
}

TEST(ReplaceRun, StandardFaceForTextTheFontCannotShow) {
  // A bold italic two-byte font without ToUnicode: its new text goes to Helvetica-BoldOblique,
  // added under the first free VCXHelv name (VCXHelv holds plain Helvetica in StandardEncoding,
  // which shows other characters for the same bytes).
  const std::string type0 =
      "/F4 << /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Some-BoldItalic /Encoding "
      "/Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>";
  doc::DocModel with_type0 = test::load_model(testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << " + type0 +
              " /VCXHelv 6 0 R >> >> >>"},
      {4, test::stream_body("BT /F4 10 Tf 100 700 Td <00010002> Tj ET")},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  }));
  const auto runs = runs_in(with_type0);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].editable);
  ASSERT_TRUE(replace_run_text(with_type0, runs[0], "new"));
  const FontMap fonts = page_font_map(with_type0, 0);
  ASSERT_TRUE(fonts.contains("VCXHelv1"));
  EXPECT_EQ(fonts.at("VCXHelv1").base_font, "Helvetica-BoldOblique");
  const auto after = runs_in(with_type0);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "new");
  EXPECT_EQ(after[0].font, "VCXHelv1");

  // Only what neither F2 nor WinAnsiEncoding has is refused.
  doc::DocModel plain = page_model("BT /F2 10 Tf 100 700 Td (a) Tj ET");
  auto refused = replace_run_text(plain, runs_in(plain)[0], "two\nlines \u0142");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().characters, (std::vector<char32_t>{U'\u0142'})) << "F2 encodes the line feed";
  // F2 itself is Helvetica-BoldOblique in WinAnsi: the € goes in its own font.
  ASSERT_TRUE(replace_run_text(plain, runs_in(plain)[0], "\u20AC5"));
  EXPECT_EQ(runs_in(plain)[0].font, "F2");
}

TEST(ReplaceRun, InPlaceWhenTheStartIsNotExact) {
  // After text of unknown width the run's start is a guess: its operations are replaced where
  // they stand, without wrapping.
  doc::DocModel model = page_model("BT /F9 10 Tf 100 700 Td (ab) Tj /F1 10 Tf (cd) Tj ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_FALSE(runs[1].pieces[0].start_exact);
  ASSERT_TRUE(replace_run_text(model, runs[1], "x\u00E9"));
  EXPECT_EQ(page_content(model), "BT\n/F9 10 Tf\n100 700 Td\n(ab) Tj\n/F1 10 Tf\n[<78e9>] TJ\nET\n");
  // With a standard face: Tf of the face, the TJ, Tf of the run's own font.
  doc::DocModel bare = test::load_model(testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /B 5 0 R >> "
       ">> >>"},
      {4, test::stream_body("BT /F9 10 Tf 100 700 Td (ab) Tj /B 10 Tf (cd) Tj ET")},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Bare >>"},
  }));
  ASSERT_TRUE(replace_run_text(bare, runs_in(bare)[1], "\u00E9"));
  EXPECT_EQ(page_content(bare),
            "BT\n/F9 10 Tf\n100 700 Td\n(ab) Tj\n/B 10 Tf\n/VCXHelv 10.0 Tf\n[<e9>] TJ\n/B 10.0 Tf\nET\n");
}

TEST(ReplaceRun, SpacesTheFontHasNoGlyphForAreTheRunsGaps) {
  // A font with letters only, as TeX's: the words of the run are set apart by TJ numbers, and
  // so are those of the new text, in the run's own font.
  const auto tex_page = [](const std::string& content) {
    return test::load_model(testsupport::build_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /T 5 0 R "
         ">> >> >>"},
        {4, test::stream_body(content)},
        {5,
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FirstChar 97 /LastChar 100 /Widths [500 500 500 500] "
         "/ToUnicode 6 0 R >>"},
        {6, test::stream_body("beginbfrange <61> <64> <0061> endbfrange")},
    }));
  };
  doc::DocModel model = tex_page("BT /T 10 Tf 100 700 Td [(ab) -300 (cd) -500 (a)] TJ ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].text, "ab cd a");
  ASSERT_TRUE(replace_run_text(model, runs[0], "ba dc a"));
  EXPECT_EQ(page_content(model), "BT\n/T 10 Tf\n100 700 Td\n[<6261> -400.0 <6463> -400.0 <61>] TJ\nET\n");
  const auto after = runs_in(model);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "ba dc a");
  EXPECT_EQ(after[0].font, "T");
  EXPECT_DOUBLE_EQ(after[0].x1, runs[0].x1) << "the line ends where it ended";
  EXPECT_EQ(page_font_map(model, 0).size(), 1u) << "no standard face added";

  // Where the run's start is not exact, the same TJ replaces it in place.
  doc::DocModel in_place = tex_page("BT /F9 10 Tf 100 700 Td (x) Tj /T 10 Tf [(ab) -300 (cd)] TJ ET");
  ASSERT_TRUE(replace_run_text(in_place, runs_in(in_place)[1], "b dc "));
  EXPECT_EQ(page_content(in_place),
            "BT\n/F9 10 Tf\n100 700 Td\n(x) Tj\n/T 10 Tf\n[<62> -300.0 <6463> -300.0] TJ\nET\n");
}

TEST(ReplaceRun, AStandardFontWithoutWidthsIsMeasured) {
  // Helvetica in MacRomanEncoding without Widths, then the same word raised: the standard
  // metrics measure the run, so it is replaced where it stood and the raised word stays put.
  // A font of no known metrics is refused as before.
  const auto helvetica_page = [](const std::string& base_font) {
    return test::load_model(testsupport::build_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /H 5 0 R "
         ">> >> >>"},
        {4, test::stream_body("BT /H 48 Tf 0 700 Td (Hello) Tj 24 Ts (Hello) Tj ET")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " /Encoding /MacRomanEncoding >>"},
    }));
  };
  doc::DocModel model = helvetica_page("Helvetica");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_TRUE(replace_run_text(model, runs[0], "H\u00E9"));  // 722 + 556 of Hello's 2278
  EXPECT_EQ(page_content(model), "BT\n/H 48 Tf\n0 700 Td\n<488e> Tj\n[-1000.0] TJ\n24 Ts\n(Hello) Tj\nET\n");
  const auto after = runs_in(model);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_DOUBLE_EQ(after[1].x0, runs[1].x0);
  ts::TempDir dir;
  const auto saved = dir.path() / "measured.pdf";
  ts::write_bytes(saved, doc::doc_save_incremental(model).value());
  EXPECT_NE(ts::pdftotext(saved, 1).find("H\u00E9\n"), std::string::npos) << ts::pdftotext(saved, 1);

  doc::DocModel unknown = helvetica_page("Helvetica-Narrow");
  const std::string before = page_content(unknown);
  auto refused = replace_run_text(unknown, runs_in(unknown)[0], "olleH");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditTextError::Kind::UnknownWidths);
  EXPECT_EQ(page_content(unknown), before);
}

// A page in font /T: ToUnicode reads 61 to 64 as a to d and 71 as a too; code 05 reads as
// nothing. Widths 500, but 900 for 61 and 300 for 71 (as a letter's isolated and joined forms).
doc::DocModel glyph_page(const std::string& content) {
  std::string widths;
  for (int code = 5; code <= 0x71; ++code) widths += code == 0x61 ? "900 " : code == 0x71 ? "300 " : "500 ";
  return test::load_model(testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /T 5 0 R >> "
       ">> >>"},
      {4, test::stream_body(content)},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FirstChar 5 /LastChar 113 /Widths [" + widths +
              "] /ToUnicode 6 0 R >>"},
      {6, test::stream_body("beginbfrange <61> <64> <0061> endbfrange beginbfchar <71> <0061> endbfchar")},
  }));
}

TEST(ReplaceRun, UntouchedGlyphsKeepTheirCodes) {
  // Its words moved, the run keeps the glyph without text and the narrow a; only what is typed
  // needs the font's reverse map.
  doc::DocModel model = glyph_page("BT /T 10 Tf 100 700 Td [<61620563> -300 <7164>] TJ ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].text, "ab\uFFFDc ad");
  EXPECT_TRUE(run_text_fonts(model, runs[0], "ad ab\uFFFDc").value().fallback_fonts.empty());
  ASSERT_TRUE(replace_run_text(model, runs[0], "ad ab\uFFFDc"));
  EXPECT_EQ(page_content(model), "BT\n/T 10 Tf\n100 700 Td\n[<7164> -300.0 <61620563>] TJ\nET\n");
  EXPECT_EQ(runs_in(model)[0].text, "ad ab\uFFFDc");
  ts::TempDir dir;
  const auto saved = dir.path() / "kept.pdf";
  ts::write_bytes(saved, doc::doc_save_incremental(model).value());
  const std::string read = ts::pdftotext(saved, 1);
  EXPECT_EQ(read.find("ad ab"), 0u) << read;

  // U+FFFD typed into a word is still no character of the font.
  const std::string before = page_content(model);
  auto refused = replace_run_text(model, runs_in(model)[0], "ad a\uFFFD");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().characters, (std::vector<char32_t>{U'\uFFFD'}));
  EXPECT_EQ(page_content(model), before);
}

TEST(ReplaceRun, MovedWordsKeepTheirWidths) {
  // The run ends 1 pt before the page's edge: its words swapped keep their narrow a and fit; a
  // typed a takes the reverse map's wide code.
  doc::DocModel model = glyph_page("BT /T 10 Tf 590 700 Td [<7164> -300 <6264>] TJ ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].text, "ad bd");
  ASSERT_TRUE(replace_run_text(model, runs[0], "bd ad"));
  EXPECT_EQ(page_content(model), "BT\n/T 10 Tf\n590 700 Td\n[<6264> -300.0 <7164>] TJ\nET\n");
  EXPECT_EQ(replace_run_text(model, runs_in(model)[0], "bd aa").error().kind, EditTextError::Kind::LineTooLong);
}

TEST(MoveRun, PiecesAreDrawnAgainShifted) {
  doc::DocModel model = page_model("BT /F1 10 Tf 100 700 Td (Hello) Tj [(Wor) -250 (ld)] TJ ET");
  const auto runs = runs_in(model);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(move_run_by_offset(model, runs[0], 10, -20));
  EXPECT_EQ(page_content(model),
            "q\nBT\n/F1 10 Tf\n100 700 Td\n[-2278.0] TJ\n[-2861.0] TJ\nET\n\nQ\n"
            "q\nBT\n/F1 10.0 Tf\n1.0 0.0 0.0 1.0 110.0 680.0 Tm\n[(Hello)] TJ\n1.0 0.0 0.0 1.0 132.78 680.0 Tm\n[(Wor) "
            "-250 (ld)] TJ\nET\nQ\n");
  // (0, 0) still moves the run to a block of its own.
  doc::DocModel still = page_model("BT /F1 10 Tf 100 700 Td (Hello) Tj ET");
  ASSERT_TRUE(move_run_by_offset(still, runs_in(still)[0], 0, 0));
  EXPECT_EQ(operators(page_content(still)), "q BT Tf Td TJ ET Q q BT Tf Tm TJ ET Q");
  // A piece whose start is a guess is not moved.
  doc::DocModel guessed = page_model("BT /F9 10 Tf 100 700 Td (ab) Tj (cd) Tj ET");
  EXPECT_EQ(move_run_by_offset(guessed, runs_in(guessed)[0], 5, 5).error().kind, EditTextError::Kind::UnknownWidths);
}

}  // namespace
}  // namespace vellum::textedit
