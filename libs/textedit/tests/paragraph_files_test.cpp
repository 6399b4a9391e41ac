// Paragraph edits of real layouts, checked by the independent tools: the libreoffice-writer
// corpus page and a cairo page of two paragraphs, a rule and a footer.

#include <gtest/gtest.h>

#include "checkers.hpp"
#include "fixture.hpp"
#include "text_helpers.hpp"
#include "vellum/util/text.hpp"
#include "vellum/testsupport/cairo_pdf.hpp"
#include "vellum/textedit/paragraph.hpp"

namespace vellum::textedit {
namespace {

using namespace test;
namespace ts = vellum::testsupport;

// Rewrites paragraphs in whole PDF files and compares the saved result with its input through
// qpdf, pdftotext, pdffonts, mutool and pixel comparisons, so the library's own reading of its
// output is not the only evidence. Each test loads a file, detects its paragraphs, rewrites one,
// saves through this helper and then inspects the file on disk. The input file must stay
// untouched, as it is the reference for every comparison. A failed save is recorded and leaves an
// empty file.
fs::path save(doc::DocModel& model, const fs::path& path) {
  auto bytes = doc::doc_save_incremental(model);
  EXPECT_TRUE(bytes) << bytes.error().message();
  ts::write_bytes(path, bytes ? *bytes : std::vector<std::uint8_t>{});
  return path;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  for (char32_t c : code_points(text)) {
    if (is_white(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // The string may just have been moved from, so clearing it gives it a known state before the
      // next word. A run of white space adds no empty words.
      current.clear();
    } else {
      util::append_utf8(current, c);
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

TEST(ParagraphFiles, LibreofficeParagraphRespelt) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const fs::path input = ts::plain_corpus_copy("plain/samplefiles-libreoffice-writer.pdf", dir.path());
  doc::DocModel model = load_model(ts::read_bytes(input));
  const auto found = detect_paragraphs(model, 0).value();
  ASSERT_EQ(found.size(), 1u);
  const Paragraph& p = found[0];
  EXPECT_EQ(p.line_count, 7u);
  std::vector<std::string> tool_words;
  // The paragraph is the page's only text, so its words must equal the tool's words for the whole
  // page, in the same order.
  for (const Word& w : pdftotext_words(input, 1)) tool_words.push_back(w.text);
  EXPECT_EQ(words_of(p.text), tool_words);

  // "Lorem" respelt "Lerom": letters the page already uses.
  std::string text = p.text;
  // Only the first occurrence changes. If the word were absent, find would give npos and replace
  // would throw.
  text.replace(text.find("Lorem"), 5, "Lerom");
  const auto fonts_before = pdffonts_lines(input);
  ASSERT_TRUE(rewrite_paragraph(model, p, text));
  const fs::path after = save(model, dir / "respelt.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(input, after));
  EXPECT_EQ(pdffonts_lines(after), fonts_before) << "the DejaVuSans subset is kept";
  // Both sides are split into words, so where the lines break does not matter here.
  EXPECT_EQ(words_of(ts::pdftotext(after, 1)), words_of(text));

  // Every glyph sits on a baseline first_baseline - i × leading, each line starting at left.
  const PageView view = PageView::of(model, 0);
  std::map<long, double> line_starts;  // baseline in thousandths -> the leftmost glyph
  for (const Mark& m : mutool_marks(after, 1)) {
    // The marks are measured down from the top of the page, while the paragraph's baselines count
    // upwards; left edges likewise need the page's x origin added below.
    const double y = view.y1 - m.y;
    // The distance below the first baseline in leadings: with a leading of 12, a glyph 24 lower
    // gives 2. Anything but a near whole number is off the grid.
    const double line = (p.first_baseline - y) / p.leading;
    EXPECT_NEAR(line, std::round(line), 1e-4) << m.what << " off the baselines";
    // The key is the line's index, 0 for the first baseline and growing downwards.
    const long key = std::lround(line);
    line_starts[key] = line_starts.contains(key) ? std::min(line_starts[key], m.x + view.x0) : m.x + view.x0;
  }
  EXPECT_EQ(line_starts.size(), 7u);
  for (const auto& [line, x] : line_starts) EXPECT_NEAR(x, p.left, 1e-3) << "line " << line;

  // Both renders are identical outside the paragraph box.
  const ts::PixelBox box =
      view.box(p.bbox[0], p.bbox[1], std::max(p.bbox[2], p.left + p.width), p.bbox[3], 0.3 * p.font_size, 100);
  // Two independent renderers must agree; the tool's name in the output path keeps their images
  // apart.
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    const fs::path a = render(tool, input, 1, 100, dir / (tool + "-a"));
    const fs::path b = render(tool, after, 1, 100, dir / (tool + "-b"));
    const auto diff = ts::count_differing_pixels(a, b, {box});
    EXPECT_EQ(diff.error, "");
    EXPECT_EQ(diff.differing, 0u) << tool;
  }
}

// Paragraph A, paragraph B, a rule and a footer, drawn by cairo in DejaVuSerif at 12 pt with
// a leading of 14 (whole pixels at 72 dpi).
ts::CairoPage two_paragraphs() {
  const std::string font = ts::corpus_font("DejaVuSerif.ttf");
  const std::string full = "Lorem ipsum dolor sit amet consectetur";
  ts::CairoPage page;
  // Baselines 700, 686 and 672; the short third line ends the paragraph.
  for (int i = 0; i < 3; ++i)
    page.texts.push_back({font, 12, 72, 700.0 - 14 * i, i < 2 ? full : std::string("first paragraph ends")});
  // Baselines 640, 626 and 612. The step of 32 from the paragraph above is well beyond the leading
  // of 14.
  for (int i = 0; i < 3; ++i)
    page.texts.push_back({font, 12, 72, 640.0 - 14 * i, i < 2 ? full : std::string("second paragraph ends")});
  page.rules.push_back({72, 560, 400, 561});
  page.texts.push_back({font, 10, 280, 40, "page 1"});
  return page;
}

TEST(ParagraphFiles, GrowingParagraphMovesTheOneBelow) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const fs::path input = dir / "two.pdf";
  ts::write_bytes(input, ts::cairo_pdf({two_paragraphs()}));
  doc::DocModel model = load_model(ts::read_bytes(input));
  const auto found = detect_paragraphs(model, 0).value();
  // The footer is a single line and the rule is no text, so neither is listed.
  ASSERT_EQ(found.size(), 2u);
  const Paragraph& a = found[0];
  const Paragraph& b = found[1];
  EXPECT_NEAR(a.leading, 14, 1e-4);

  auto grown = rewrite_paragraph(model, a, a.text + " with several more words added here");
  ASSERT_TRUE(grown) << grown.error().message();
  // One line more than the three before, so what lies below has to move by one leading.
  EXPECT_EQ(grown->new_line_count, 4u);
  EXPECT_DOUBLE_EQ(grown->shift, a.leading);
  const fs::path after = save(model, dir / "grown.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(input, after));

  // pdftotext: B's words one leading lower, the footer where it was.
  const PageView view = PageView::of(model, 0);
  // Tests vertical overlap only, which is enough as nothing stands beside B. The box is made at 72
  // dpi so that it shares the units of pdftotext's word boxes, with y growing downwards.
  const auto in_b = [&](const Word& w) {
    const auto box = view.box(b.bbox[0], b.bbox[1], b.bbox[2], b.bbox[3], 0, 72);
    return w.y1 > box.y0 && w.y0 < box.y1;
  };
  const auto before_words = pdftotext_words(input, 1);
  const auto after_words = pdftotext_words(after, 1);
  std::vector<Word> b_before, b_after;
  for (const Word& w : before_words) {
    if (in_b(w)) b_before.push_back(w);
  }
  for (const Word& w : after_words) {
    for (const Word& old : b_before) {
      // B's first two lines hold the same words, so text and x alone would match twice. The exact
      // drop settles it: a word now on baseline 626 pairs with the old one on 640, not with the
      // old one on 626.
      if (w.text == old.text && std::abs(w.x0 - old.x0) <= 0.01 && std::abs(w.y0 - old.y0 - a.leading) <= 0.01)
        b_after.push_back(w);
    }
  }
  EXPECT_EQ(b_after.size(), b_before.size()) << "B moved down by exactly the leading";
  // The digit occurs only in the footer, so it identifies that line without a position.
  EXPECT_TRUE(std::any_of(after_words.begin(), after_words.end(), [&](const Word& w) {
    return w.text == "1" && std::any_of(before_words.begin(), before_words.end(), [&](const Word& old) {
             return old.text == "1" && std::abs(old.y0 - w.y0) <= 0.01;
           });
  })) << "the footer stays";

  // Pixels: B's old pixels one leading lower; everything outside A and B (old and new) the same.
  const fs::path ra = render("pdftoppm", input, 1, 72, dir / "a");
  const fs::path rb = render("pdftoppm", after, 1, 72, dir / "b");
  const ts::PixelBox b_box = view.box(b.bbox[0], b.bbox[1], b.bbox[2], b.bbox[3], 0.3 * b.font_size, 72);
  // At 72 dpi a point is a pixel, so a leading of 14 is a whole number of rows and the glyphs
  // rasterise alike after the move.
  const auto shifted = ts::count_shifted_differences(ra, rb, b_box, static_cast<int>(std::lround(a.leading)));
  EXPECT_EQ(shifted.error, "");
  EXPECT_EQ(shifted.differing, 0u) << "B's pixels moved whole";
  // The bottom edge is one leading lower to take in A's fourth line.
  const ts::PixelBox a_box = view.box(a.bbox[0], a.bbox[1] - a.leading, std::max(a.bbox[2], a.left + a.width),
                                      a.bbox[3], 0.3 * a.font_size, 72);
  const ts::PixelBox b_new =
      view.box(b.bbox[0], b.bbox[1] - a.leading, b.bbox[2], b.bbox[3] - a.leading, 0.3 * b.font_size, 72);
  // B's old and new places are both left out, as either may change; the rule and the footer lie
  // outside all three boxes and are compared.
  const auto rest = ts::count_differing_pixels(ra, rb, {a_box, b_box, b_new});
  EXPECT_EQ(rest.differing, 0u) << "pixels changed outside the paragraphs";

  // Growing A far enough pushes B into the rule.
  doc::DocModel again = load_model(ts::read_bytes(input));
  // Two more copies add about five lines, but B's last baseline is only 51 pt above the rule,
  // which leaves room for three leadings of 14.
  auto refused = rewrite_paragraph(again, a, a.text + " " + a.text + " " + a.text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditTextError::Kind::NoRoomBelow);
}

}  // namespace
}  // namespace vellum::textedit
