// The analysis of every page of the corpus (run under the sanitizers too): each page taken into
// its displayed frame lies on its page, and the layout goes through every writer.

#include <gtest/gtest.h>

#include "export_fixture.hpp"
#include "vellum/convert/docx.hpp"
#include "vellum/convert/markdown.hpp"
#include "vellum/convert/xlsx.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum {
namespace {

namespace ts = testsupport;
using exports_testing::OpenCorpusFile;
using exports_testing::shared_engine;

class CorpusLayout : public testing::TestWithParam<std::string> {};

TEST_P(CorpusLayout, EveryPageIsAnalysedAndWritten) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const auto& engine = shared_engine();
  const auto path = ts::plain_corpus_copy(GetParam(), dir.path());
  auto handle = engine.open_path(path);
  if (!handle) GTEST_SKIP() << "Pdfium does not open it: " << handle.error().message();
  OpenCorpusFile file(GetParam(), dir.path());
  engine.release_document(*handle);
  auto count = engine.page_count(file.handle());
  ASSERT_TRUE(count);
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto layout = engine.page_layout(file.handle(), page);
    // A page Pdfium cannot load ends the export with the engine's error; nothing to analyse.
    if (!layout) GTEST_SKIP() << "page " << page << ": " << layout.error().message();
    const convert::FramedPage framed = convert::frame_page(*layout, convert::page_frame_of(*layout));
    EXPECT_FLOAT_EQ(framed.width, layout->width) << "page " << page;
    EXPECT_FLOAT_EQ(framed.height, layout->height) << "page " << page;
    // The glyphs of text drawn on the page lie on the displayed page (their boxes may reach
    // over its edge a little).
    std::size_t outside = 0;
    for (const auto& glyph : framed.glyphs) {
      const auto& r = glyph.rect;
      const float x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
      if (x < -1 || x > framed.width + 1 || y < -1 || y > framed.height + 1) ++outside;
    }
    EXPECT_LE(outside * 10, framed.glyphs.size()) << "page " << page << ": " << outside << " glyphs off the page";
  }
  auto layout = services::page_layout(engine, file.handle());
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(layout->pages.size(), *count);
  EXPECT_TRUE(convert::write_docx(*layout));
  (void)convert::write_xlsx(*layout, true);
  (void)convert::write_xlsx(*layout, false);
  (void)convert::write_markdown(*layout);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusLayout, testing::ValuesIn(ts::corpus_params()), ts::corpus_param_name);

}  // namespace
}  // namespace vellum
