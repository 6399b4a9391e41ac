// Page-tree edits on copies of real files, each saved as an update and checked by qpdf and
// poppler: page count, boxes, rotation and the text of every page in its new place.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

#include "page_checks.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;

// One edit of the loaded original, saved as an update and written next to it.
struct Edited {
  ts::fs::path file;
  // The count qpdf gives for the saved file. The boxes are asked for this many pages, so a wrong
  // count shows up before the indexes do.
  int pages = 0;
  std::vector<checks::PageBoxes> boxes;
  std::vector<std::string> texts;
};

// Keeps the loaded model and the outside readers' view of the untouched input as the baseline.
// Each edit works on a copy of the model, so two edits in one test do not build on each other.
class PageTreeCorpus : public ts::CorpusFileTest {
 protected:
  void SetUp() override {
    CorpusFileTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this line the loading
    // below would still run.
    if (IsSkipped()) return;
    auto loaded = doc_load(input_bytes());
    if (!loaded) GTEST_SKIP() << "does not load: " << loaded.error().message();
    model_ = std::move(*loaded);
    pages_ = ts::qpdf_page_count(input());
    // The tests use one index for the model's pages and for the readers' lists, so both must count
    // alike. Testing for zero or less first keeps a negative count out of the cast.
    if (pages_ <= 0 || doc_page_list(model_).size() != static_cast<std::size_t>(pages_))
      GTEST_SKIP() << "no pages, or a page tree qpdf reads otherwise";
    boxes_ = checks::pdfinfo_boxes(input(), pages_);
    texts_ = checks::page_texts(input());
    // A fatal failure here keeps the test body from running, and the bodies index texts_ up to
    // pages_ without checking.
    ASSERT_EQ(texts_.size(), static_cast<std::size_t>(pages_));
  }

  // Runs the change on a copy, saves, then reads the result back from disk. An ASSERT that fails
  // inside the change leaves only the lambda; saving and reading still follow, so callers assert
  // the page count before they index.
  Edited edit(const std::string& name, const std::function<void(DocModel&)>& change) {
    DocModel model = model_;
    change(model);
    auto saved = doc_save_incremental(model);
    EXPECT_TRUE(saved) << saved.error().message();
    Edited out;
    out.file = output(name + ".pdf");
    // A failed save still writes an empty file, which gives the readers below a path to open.
    ts::write_bytes(out.file, saved ? *saved : pdf::Bytes{});
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), out.file));
    out.pages = ts::qpdf_page_count(out.file);
    out.boxes = checks::pdfinfo_boxes(out.file, out.pages);
    out.texts = checks::page_texts(out.file);
    return out;
  }

  DocModel model_;
  int pages_ = 0;
  std::vector<checks::PageBoxes> boxes_;
  std::vector<std::string> texts_;
};

TEST_P(PageTreeCorpus, RotateAndCrop) {
  // A quarter turn back equals 270 forward: a page at 0 ends at 270, one at 90 ends at 0.
  Edited rotated = edit("rotated", [](DocModel& m) { ASSERT_TRUE(doc_rotate_page(m, 0, -90)); });
  ASSERT_EQ(rotated.pages, pages_);
  EXPECT_EQ(rotated.boxes[0].rotation, (boxes_[0].rotation + 270) % 360);
  EXPECT_EQ(rotated.boxes[0].crop_box, boxes_[0].crop_box);
  // A rotation written to a shared parent node instead of the page would show up on these pages.
  for (int i = 1; i < pages_; ++i) EXPECT_EQ(rotated.boxes[i], boxes_[i]) << "page " << i + 1;
  EXPECT_EQ(rotated.texts.size(), texts_.size());

  // 100 wide and 50 high as displayed: pdfinfo gives the unrotated size.
  Edited cropped = edit("cropped", [](DocModel& m) { ASSERT_TRUE(doc_crop_page(m, 0, {10, 10, 110, 60})); });
  ASSERT_EQ(cropped.pages, pages_);
  // 90 and 270 leave 90 here, 0 and 180 leave 0. Only the first two swap width and height.
  const bool sideways = boxes_[0].rotation % 180 != 0;
  EXPECT_EQ(cropped.boxes[0].size, sideways ? "50 x 100" : "100 x 50");
  EXPECT_EQ(cropped.boxes[0].rotation, boxes_[0].rotation);
  EXPECT_EQ(cropped.boxes[0].media_box, boxes_[0].media_box);
}

TEST_P(PageTreeCorpus, DeleteAndReorder) {
  // Deleting the last page is refused, so a file of one page goes straight to the reorder.
  if (pages_ >= 2) {
    Edited deleted = edit("deleted", [](DocModel& m) { ASSERT_TRUE(doc_delete_page(m, 0)); });
    ASSERT_EQ(deleted.pages, pages_ - 1);
    // Old page i + 1 must now stand at i. With three pages, new 0 and 1 are compared with old 1
    // and 2.
    for (int i = 0; i + 1 < pages_; ++i) {
      EXPECT_EQ(deleted.texts[i], texts_[i + 1]) << "page " << i + 1;
      EXPECT_EQ(deleted.boxes[i], boxes_[i + 1]) << "page " << i + 1;
    }
  }
  std::vector<std::uint32_t> reversed(static_cast<std::size_t>(pages_));
  // Filling from the back gives {2, 1, 0} for three pages. Entry k is the old index of the page
  // that moves to place k.
  std::iota(reversed.rbegin(), reversed.rend(), 0u);
  Edited reordered = edit("reordered", [&](DocModel& m) { ASSERT_TRUE(doc_reorder_pages(m, reversed)); });
  ASSERT_EQ(reordered.pages, pages_);
  for (int k = 0; k < pages_; ++k) {
    EXPECT_EQ(reordered.texts[k], texts_[reversed[k]]) << "page " << k + 1;
    EXPECT_EQ(reordered.boxes[k], boxes_[reversed[k]]) << "page " << k + 1;
  }
}

TEST_P(PageTreeCorpus, InsertBlankPage) {
  Edited inserted = edit("inserted", [](DocModel& m) { ASSERT_EQ(doc_insert_blank_page(m, 0, true).value(), 1u); });
  ASSERT_EQ(inserted.pages, pages_ + 1);
  EXPECT_EQ(inserted.boxes[1].rotation, boxes_[0].rotation);
  EXPECT_EQ(inserted.boxes[1].media_box, boxes_[0].media_box);
  EXPECT_EQ(inserted.texts[0], texts_[0]);
  // pdftotext counts pages from 1, so 2 is the page at index 1. Spaces, line ends and the form
  // feed after a page do not count as text.
  EXPECT_EQ(ts::pdftotext(inserted.file, 2).find_first_not_of(" \n\f"), std::string::npos) << "the new page is blank";
  for (int i = 1; i < pages_; ++i) EXPECT_EQ(inserted.texts[i + 1], texts_[i]);
}

// The copy shows what its source shows, and its widgets are fields of their own: qpdf lists,
// for the new page, the names of the source page's fields with a "_<n>" added.
TEST_P(PageTreeCorpus, Duplicate) {
  const auto fields_before = checks::acroform_fields(input());
  Edited duplicated = edit("duplicated", [](DocModel& m) {
    auto index = doc_duplicate_page(m, 0);
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(*index, 1u);
  });
  ASSERT_EQ(duplicated.pages, pages_ + 1);
  EXPECT_EQ(duplicated.texts[1], texts_[0]);
  EXPECT_EQ(duplicated.boxes[1], boxes_[0]);
  for (int i = 1; i < pages_; ++i) EXPECT_EQ(duplicated.texts[i + 1], texts_[i]);

  const auto fields_after = checks::acroform_fields(duplicated.file);
  EXPECT_EQ(checks::field_names_on_page(fields_after, 1), checks::field_names_on_page(fields_before, 1));
  std::vector<std::string> stems;
  std::set<std::string> old_names;
  for (const auto& f : fields_before) old_names.insert(f.name);
  // The digits cannot contain an underscore, so only the last suffix is cut: "a_1_2" gives the
  // stem "a_1".
  static const ts::Pattern numbered("^(.*)_[0-9]+$");
  for (const std::string& name : checks::field_names_on_page(fields_after, 2)) {
    EXPECT_FALSE(old_names.contains(name)) << name << " was already taken";
    const auto m = numbered.match(name);
    ASSERT_TRUE(m) << name;
    stems.push_back((*m)[1]);
  }
  // Cutting the suffix can change the order: "a0_2" sorts before "a_2", but "a" before "a0".
  std::sort(stems.begin(), stems.end());
  EXPECT_EQ(stems, checks::field_names_on_page(fields_before, 1));
  // Pages behind the copy move up by one and must keep their field names unchanged.
  for (int page = 2; page <= pages_; ++page)
    EXPECT_EQ(checks::field_names_on_page(fields_after, page + 1), checks::field_names_on_page(fields_before, page));
  EXPECT_TRUE(checks::qpdf_json_clean(input(), duplicated.file));
  // The pattern accepts any number, so this file pins the exact one.
  if (GetParam() == "forms/pypdf-form.pdf") {
    EXPECT_EQ(checks::field_names_on_page(fields_after, 2), std::vector<std::string>{"foo_2"});
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageTreeCorpus,
                         testing::ValuesIn(ts::corpus_params({"forms", "annotated", "outline-links", "plain"}, "none")),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::doc
