// The corpus round trips whose written bytes are not those the writer gave before reals kept
// their decimal point and before an update stopped chaining to cross-reference data qpdf had to
// rebuild. A whole-corpus comparison of both saves, with and without an edit, against that
// writer found these two kinds of difference and no other; each row pins one file and save to
// the property that makes its bytes differ, beside the checks every round trip passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;

enum class Save { Incremental, Full };

struct Row {
  const char* file;
  Save save;
  bool edit_first_page;  // an extra key in the first page, so the update holds the page
  const char* written;   // text the written bytes (past the original's, for an appended update) hold
  const char* before;    // what the earlier writer wrote there instead
  bool appended;         // an update after the original's bytes, else one whole revision
  const char* why;
};

constexpr Row kRows[] = {
    {"annotated/pdfbox-AnnotationTypes.pdf", Save::Incremental, true, "/CropBox [0.0 0.0 612.0 792.0]",
     "/CropBox [0 0 612 792]", true, "the page's integral reals stay reals in the update"},
    {"annotated/pdfbox-AnnotationTypes.pdf", Save::Full, false, "/CropBox [0.0 0.0 612.0 792.0]",
     "/CropBox [0 0 612 792]", false, "the page's integral reals stay reals in the rewrite"},
    {"outline-links/pikepdf-cyclic-toc.pdf", Save::Incremental, false, "/MediaBox [10 10 20 20]", "/Prev 661", false,
     "qpdf rebuilt the cross-reference data, so the update is a whole new file"},
    {"outline-links/pikepdf-cyclic-toc.pdf", Save::Incremental, true, "/VellumEdited true", "/Prev 661", false,
     "qpdf rebuilt the cross-reference data, so an edit's update is a whole new file"},
};

std::string_view bytes_view(const pdf::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(CorpusWrittenBytes, DifferFromTheEarlierWriterOnlyAsIntended) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus at " << ts::corpus_dir();
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.file) + (row.save == Save::Full ? ", full save" : ", incremental save") +
                 (row.edit_first_page ? " after an edit: " : ": ") + row.why);
    ts::TempDir dir;
    const auto input = ts::plain_corpus_copy(row.file, dir.path());
    const auto original = ts::read_bytes(input);
    auto model = doc_load(original);
    ASSERT_TRUE(model) << model.error().message();
    if (row.edit_first_page) {
      auto pages = doc_page_list(*model);
      ASSERT_FALSE(pages.empty());
      auto page = doc_dict_mut(*model, pages.front());
      ASSERT_TRUE(page) << page.error().message();
      (*page)->set("VellumEdited", pdf::Object(true));
    }
    auto saved = row.save == Save::Full ? doc_save_full(*model) : doc_save_incremental(*model);
    ASSERT_TRUE(saved) << saved.error().message();

    const std::string_view written = bytes_view(*saved);
    const bool appended = row.appended;
    if (appended) {
      ASSERT_GT(saved->size(), original.size());
      EXPECT_TRUE(std::equal(original.begin(), original.end(), saved->begin())) << "the update changed earlier bytes";
    }
    const std::string_view own = appended ? written.substr(original.size()) : written;
    EXPECT_NE(own.find(row.written), std::string_view::npos) << "missing: " << row.written;
    EXPECT_EQ(own.find(row.before), std::string_view::npos) << "still written: " << row.before;
    const std::size_t revisions_before = count_of(bytes_view(original), "startxref");
    EXPECT_EQ(count_of(written, "startxref"), appended ? revisions_before + 1 : 1);

    const auto output = dir / "saved.pdf";
    ts::write_bytes(output, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input, output));
    // The root's Count is written right, so readers that take it see every page of the tree;
    // an input whose Count said otherwise reads differently by those pages.
    const int tree_pages = ts::qpdf_tree_page_count(input);
    EXPECT_EQ(ts::qpdf_page_count(output), tree_pages);
    if (ts::qpdf_page_count(input) == tree_pages) {
      EXPECT_EQ(ts::pdftotext(output), ts::pdftotext(input));
    }
  }
}

}  // namespace
}  // namespace vellum::doc
