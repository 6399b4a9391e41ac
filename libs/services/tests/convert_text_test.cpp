// The whole document's text, its Markdown form and the has-text test, over page characters a
// test gives the engine; page-image names; PDFs from pictures refused with the writer's text.

#include "vellum/services/convert.hpp"

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::services {
namespace {

using Pages = std::vector<std::u32string>;

// The PDF that is opened supplies just the number of pages; their characters come from texts
// through the engine's callback. Each open replaces texts, so a handle from an earlier open would
// read the later pages.
class DocumentText : public testing::Test {
 protected:
  engine::DocumentHandle open(const Pages& pages) {
    texts = pages;
    engine.on_page_chars = [this](std::uint64_t, std::uint32_t page) -> decltype(engine.page_chars(0, 0)) {
      return std::vector<char32_t>(texts[page].begin(), texts[page].end());
    };
    auto handle = engine.open_bytes(testsupport::simple_pdf(static_cast<int>(pages.size())));
    EXPECT_TRUE(handle);
    // A failed open has already failed the test by here; 0 merely lets the helper return.
    return handle.value_or(0);
  }
  // The "(failed)" text keeps an error apart from a document whose text is empty.
  std::string plain(const Pages& pages) { return document_text(engine, open(pages)).value_or("(failed)"); }
  std::string markdown(const Pages& pages) { return document_markdown_text(engine, open(pages)).value_or("(failed)"); }

  testsupport::FakeEngine engine;
  Pages texts;
};

TEST_F(DocumentText, PagesJoinWithTheirSeparators) {
  // Each page's text ends with a line break, and a form feed with its own line break stands
  // between pages.
  EXPECT_EQ(plain({U"A", U"B"}), "A\n\f\nB\n");
  EXPECT_EQ(markdown({U"A", U"B"}), "A\n\n---\n\nB\n");
  // An empty page goes together with its separator: one form feed here, not two.
  EXPECT_EQ(plain({U"A", U"", U"B"}), "A\n\f\nB\n");
  EXPECT_EQ(plain({U"", U""}), "");
}

TEST_F(DocumentText, LineBreaksAreCountedOnce) {
  struct Case {
    std::u32string page;
    const char* plain;
    const char* markdown;
  };
  // A CR LF pair, a lone CR and a lone LF each count as one break, and a break already at the
  // page's end is not doubled. In Markdown two spaces before the line break make it a hard one;
  // the last line gets none.
  for (const Case& c : {Case{U"x\r\ny", "x\ny\n", "x  \ny\n"}, Case{U"x\ry", "x\ny\n", "x  \ny\n"},
                        Case{U"x\ny\n", "x\ny\n", "x  \ny\n"}, Case{U"x\n\ny", "x\n\ny\n", "x  \n  \ny\n"},
                        Case{U"x\r\n\r\ny", "x\n\ny\n", "x  \n  \ny\n"},
                        // Pdfium's mark of a hyphen at a line's end is the hyphen.
                        Case{U"experi\x02\r\nment", "experi-\nment\n", "experi-  \nment\n"}}) {
    EXPECT_EQ(plain({c.page}), c.plain);
    EXPECT_EQ(markdown({c.page}), c.markdown);
  }
}

TEST_F(DocumentText, HasTextIgnoresSpacesControlsAndByteOrderMarks) {
  // The fallback is the opposite of the expected answer, so an error cannot pass for it.
  EXPECT_FALSE(document_has_text(engine, open({U"\uFEFF  \r\n\x01", U""})).value_or(true));
  // The only letter is on the second page, so stopping after a blank first page would fail.
  EXPECT_TRUE(document_has_text(engine, open({U" ", U"  x"})).value_or(false));
  auto closed = document_has_text(engine, 999);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "unknown document handle 999");
  EXPECT_FALSE(document_text(engine, 999));
}

TEST(PageImageNames, PaddedToThePageCount) {
  // The index counts from 0 and the name from 1, so 2 becomes 3. Numbers have at least two digits,
  // or as many as the page count has: 120 pages turn index 6 into 007.
  EXPECT_EQ(page_image_file_name("report", 2, 5, PageImageFormat::Png), "report-page-03.png");
  EXPECT_EQ(page_image_file_name("report", 6, 120, PageImageFormat::Jpeg), "report-page-007.jpg");
  EXPECT_EQ(page_image_file_name("a", 0, 1, PageImageFormat::Png), "a-page-01.png");
  EXPECT_EQ(page_image_file_name("a", 0, 0, PageImageFormat::Png), "a-page-01.png");
  EXPECT_EQ(page_image_file_name("p", 99, 100, PageImageFormat::Png), "p-page-100.png");
}

TEST(PicturesToPdf, WriterErrorsAreDocErrors) {
  auto none = images_to_pdf_bytes({}, 36, ImagePageSize::A4);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), session::SessionError::doc("there is nothing to export"));
  const std::vector<session::Bytes> gif{session::Bytes{'G', 'I', 'F', '8', '9', 'a'}};
  // The message counts pictures from 1, so the first in the list is picture 1.
  EXPECT_EQ(images_to_pdf_bytes(gif, 36, ImagePageSize::A4).error(),
            session::SessionError::doc("picture 1 is not a JPEG or PNG that can go into a PDF"));
}

}  // namespace
}  // namespace vellum::services
