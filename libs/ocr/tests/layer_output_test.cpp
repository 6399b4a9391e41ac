// Files with a text layer, read by independent tools: qpdf checks them, pdffonts lists the two
// fonts, poppler renders them exactly as before and finds the words where the image had them.

#include <gtest/gtest.h>

#include "vellum/doc/page_tree.hpp"
#include "vellum/ocr/layer.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::ocr {
namespace {

namespace ts = testsupport;
namespace fs = std::filesystem;

OcrWord word(std::string text, float left, float top, float width, float height) {
  return OcrWord{std::move(text), {}, left, top, width, height, 90};
}

fs::path save(doc::DocModel& model, const fs::path& path) {
  auto bytes = doc::doc_save_incremental(model);
  EXPECT_TRUE(bytes) << bytes.error().message();
  ts::write_bytes(path, *bytes);
  return path;
}

// pdftoppm's rendering of the first page, compared pixel by pixel with ImageMagick.
std::string differing_pixels(const fs::path& a, const fs::path& b, const fs::path& dir) {
  for (const auto& [file, stem] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    auto rendered = ts::run_command(
        {"pdftoppm", "-r", "60", "-png", "-singlefile", "-f", "1", "-l", "1", file.string(), (dir / stem).string()});
    EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
  }
  auto compared =
      ts::run_command({"compare", "-metric", "AE", (dir / "a.png").string(), (dir / "b.png").string(), "null:"});
  return compared.err;
}

struct BoxedWord {
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// pdftotext -bbox of one page: words with their boxes on the page as shown (top left origin).
std::vector<BoxedWord> poppler_words(const fs::path& file, int page) {
  auto out = ts::run_command(
      {"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), file.string(), "-"});
  std::vector<BoxedWord> words;
  const ts::Pattern pattern(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (const ts::Match& m : pattern.all(out.out)) {
    words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

const std::vector<OcrWord> kWords = {
    word("Invoice", 80, 90, 120, 30),    word("number", 210, 90, 130, 30), word("(42)", 350, 90, 60, 30),
    word("東京", 80, 160, 60, 30),       word("都", 142, 160, 30, 30),     word("Zürich", 200, 160, 110, 30),
    word("\U00020000", 80, 230, 30, 30),
};

TEST(OcrLayerOutput, OtherReadersSeeTheTextAndNoChangeOfLook) {
  ts::TempDir dir;
  const auto original = ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
      // A scan stands in as grey blocks where the words are; the content leaves a transform open.
      {4, "<< /Length ? >>\nstream\n0.5 g 60 640 380 60 re f 60 570 300 60 re f 2 0 0 2 0 0 cm\nendstream"},
  });
  ts::write_bytes(dir / "before.pdf", original);
  auto model = doc::doc_load(original);
  ASSERT_TRUE(model);
  ASSERT_TRUE(write_ocr_text_layer(*model, OcrPageWords{0, 612, 792, 1224, 1584, {}}));  // nothing: untouched
  auto written = write_ocr_text_layer(*model, OcrPageWords{0, 612, 792, 1224, 1584, kWords});
  ASSERT_TRUE(written) << written.error().message();
  const fs::path after = save(*model, dir / "after.pdf");

  EXPECT_TRUE(ts::passes_qpdf_check(dir / "before.pdf", after));
  const auto fonts = ts::run_command({"pdffonts", after.string()});
  EXPECT_TRUE(ts::Pattern(R"(\nHelvetica +Type 1 +WinAnsi +no +no +no )").found_in(fonts.out)) << fonts.out;
  EXPECT_TRUE(ts::Pattern(R"(\nOcrUni +CID TrueType +Identity-H +no +no +yes )").found_in(fonts.out)) << fonts.out;
  EXPECT_EQ(differing_pixels(dir / "before.pdf", after, dir.path()), "0");

  const std::string text = ts::pdftotext(after);
  for (const char* expected : {"Invoice number (42)", "東京都", "Zürich", "\U00020000"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  // Each word where the image had it: its left edge within 2 points (two pixels are a point).
  for (const BoxedWord& found : poppler_words(after, 1)) {
    if (found.text != "Invoice" && found.text != "Zürich") continue;
    const float left = found.text == "Invoice" ? 40 : 100;
    EXPECT_NEAR(found.x_min, left, 2) << found.text;
    EXPECT_LT(found.y_min, (found.text == "Invoice" ? 60 : 95)) << found.text;
    EXPECT_GT(found.y_max, (found.text == "Invoice" ? 45 : 80)) << found.text;
  }
}

// A corpus page turned by /Rotate whose content leaves its transform open: the words land on
// the page as shown, where the bitmap had them.
TEST(OcrLayerOutput, TurnedPagesGetTheirWordsWhereTheyAreShown) {
  if (!ts::corpus_available()) GTEST_SKIP() << "the corpus is not available";
  ts::TempDir dir;
  const fs::path input = ts::plain_corpus_copy("plain/samplefiles-habibi-rotated.pdf", dir.path());
  auto model = doc::doc_load(ts::read_bytes(input));
  ASSERT_TRUE(model);
  for (std::uint32_t page = 0; page < 4; ++page) {
    const util::PageFrame frame = *doc::page_frame(*model, page);
    // A bitmap of the page as shown at two pixels per point.
    const OcrPageWords words{page,
                             frame.width(),
                             frame.height(),
                             static_cast<std::uint32_t>(frame.width() * 2),
                             static_cast<std::uint32_t>(frame.height() * 2),
                             {word("Marker" + std::to_string(page), 200, 300, 160, 40)}};
    ASSERT_TRUE(write_ocr_text_layer(*model, words));
  }
  const fs::path after = save(*model, dir / "after.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(input, after));
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    bool seen = false;
    for (const BoxedWord& found : poppler_words(after, page)) {
      if (found.text != "Marker" + std::to_string(page - 1)) continue;
      seen = true;
      EXPECT_NEAR(found.x_min, 100, 2);
      EXPECT_LT(found.y_min, 170);
      EXPECT_GT(found.y_max, 150);
    }
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace vellum::ocr
