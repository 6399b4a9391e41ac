// Right-to-left runs: a page draws them glyph by glyph from their left end, the listing reads
// them as they are read, and new text typed in reading order is drawn the page's way.

#include <gtest/gtest.h>

#include "bidi.hpp"
#include "checkers.hpp"
#include "fixture.hpp"
#include "vellum/testsupport/cairo_pdf.hpp"
#include "vellum/textedit/rewrite.hpp"

namespace vellum::textedit {
namespace {

namespace fs = std::filesystem;
namespace ts = vellum::testsupport;

TEST(Bidi, DrawingAndReadingOrder) {
  struct Case {
    const char* read;
    const char* drawn;
  };
  const Case cases[] = {
      {"שלום עולם", "םלוע םולש"},         {"עמוד 12 מתוך 30", "30 ךותמ 12 דומע"},  // numbers keep their own order
      {"سلام دنیا", "ایند مالس"},         {"Hello world", "Hello world"},          // nothing right to left: as it is
      {"see שלום here", "see םולש here"},                                          // left to right with one Hebrew word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    EXPECT_EQ(drawing_order(c.read), c.drawn);
    EXPECT_EQ(reading_order(c.drawn), c.read);
  }
}

// A Hebrew word as producers write it: its glyphs from the left end of the line.
TEST(RightToLeftRuns, ListedAsReadAndEditedInReadingOrder) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  ts::CairoPage page;
  page.width = 300;
  page.height = 100;
  page.texts = {{ts::corpus_font("DejaVuSans.ttf"), 20, 40, 50, drawing_order("ירושלים")}};
  const fs::path input = dir / "hebrew.pdf";
  ts::write_bytes(input, ts::cairo_pdf({page}));
  doc::DocModel model = test::load_model(ts::read_bytes(input));

  const FontMap fonts = page_font_map(model, 0);
  const auto runs = extract_text_runs(model, 0).value();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "םילשורי");
  EXPECT_EQ(text_run_info(runs[0], 0, fonts).text, "ירושלים");

  // Letters of the subset; the space it has no glyph for is a gap.
  ASSERT_TRUE(replace_run_text(model, runs[0], "שלום ירושלים"));
  const auto after = extract_text_runs(model, 0).value();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "םילשורי םולש") << "drawn from the left end";
  EXPECT_EQ(text_run_info(after[0], 0, page_font_map(model, 0)).text, "שלום ירושלים");
  const fs::path saved = dir / "edited.pdf";
  ts::write_bytes(saved, doc::doc_save_incremental(model).value());
  EXPECT_TRUE(ts::passes_qpdf_check(input, saved));
  EXPECT_EQ(test::pdffonts_lines(saved), test::pdffonts_lines(input));
  const std::string text = ts::pdftotext(saved, 1);
  EXPECT_NE(text.find("שלום ירושלים"), std::string::npos) << text;
}

}  // namespace
}  // namespace vellum::textedit
