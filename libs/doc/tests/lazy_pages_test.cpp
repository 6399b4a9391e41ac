// A model read lazily walks its page tree by looking at the pages without reading them: the
// page list, the Pages nodes' counts and the frames shown must be those of the same file with
// every object read, and the pages looked at stay unread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using pdf::ObjectRef;

// The file with every object read up front, as the whole-file read gives it.
DocModel read_whole(std::span<const std::uint8_t> bytes) {
  auto read = pdf::read_document(bytes);
  EXPECT_TRUE(read) << read.error().message();
  if (!read) return {};
  return DocModel{*read, *read, pdf::FileBytes::copy_of(bytes)};
}

void expect_same_pages(const DocModel& lazy, const DocModel& whole) {
  EXPECT_EQ(doc_page_list(lazy), doc_page_list(whole));
  EXPECT_EQ(pdf::page_tree_counts(lazy.document), pdf::page_tree_counts(whole.document));
  EXPECT_EQ(shown_page_frames(lazy), shown_page_frames(whole));
}

void expect_same_pages(std::span<const std::uint8_t> bytes) {
  auto lazy = doc_load(bytes);
  ASSERT_TRUE(lazy) << lazy.error().message();
  expect_same_pages(*lazy, read_whole(bytes));
}

class LazyPagesCorpus : public ts::CorpusFileTest {};

TEST_P(LazyPagesCorpus, PagesAndFramesAreThoseOfTheWholeRead) {
  if (IsSkipped()) return;
  auto lazy = doc_load(input_bytes());
  if (!lazy) GTEST_SKIP() << "does not load: " << lazy.error().message();
  expect_same_pages(*lazy, read_whole(input_bytes()));
}

INSTANTIATE_TEST_SUITE_P(Corpus, LazyPagesCorpus, testing::ValuesIn(ts::corpus_params()), ts::corpus_param_name);

// Page trees with pages that can and cannot be looked at without reading them, attributes on
// the page and inherited, and the breaks a walk has to survive.
TEST(LazyPages, OddTreesWalkAsReadOnes) {
  struct Tree {
    const char* name;
    std::vector<ts::NumberedObject> objects;  // the catalog (1) is added
  };
  const std::string page = "/Type /Page /Parent 2 0 R";
  const Tree trees[] = {
      {"plain pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400] >>"},
        {3, "<< " + page + " >>"},
        {4, "<< " + page + " /MediaBox [0 0 595.276 841.89] /CropBox [10 10 200 300] /Rotate 90 >>"}}},
      {"pages read by qpdf",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"},
        {3, "<< " + page + " /MediaBox [0 0 200 200] % a comment\n>>"},
        {4, "<< " + page + " /Media#42ox [0 0 200 200] /MediaBox [0 0 300 300] >>"},
        {5, "<< " + page + " /MediaBox [0 0 200 200] /MediaBox [0 0 400 400] >>"},
        {6, "<< " + page + " /MediaBox [0 0 200 200] /Annots [99 0 R] >>"}}},
      {"values that are references or nulls",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox 7 0 R /Rotate 8 0 R >>"},
        {3, "<< " + page + " /MediaBox null /CropBox 9 0 R >>"},
        {4, "<< " + page + " /Rotate null /Kids null >>"},
        {5, "<< " + page + " /MediaBox 10 0 R >>"},
        {7, "[0 0 500 700]"},
        {8, "180"},
        {9, "[5 5 100 100]"},
        {10, "11 0 R"},
        {11, "[0 0 111 222]"}}},
      {"kids that are no pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 77 0 R 3 0 R 7 0 R] /Count 5 >>"},
        {3, "<< " + page + " /MediaBox [0 0 200 200] >>"},
        {4, "[1 2 3]"},
        {5, "<< /Length ? >>\nstream\nq Q\nendstream"},
        {6, "(a string)"},
        {7, "3 0 R"}}},
      {"nested nodes and indirect kids",
       {{2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /Rotate 90 /MediaBox [0 0 600 800] >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids 8 0 R /Count 2 /CropBox [10 10 290 390] >>"},
        {4, "<< /Type /Page /Parent 3 0 R >>"},
        {5, "<< /Type /Page /Parent 3 0 R /Rotate 0 /MediaBox [0 0 500 500] >>"},
        {6, "<< " + page + " >>"},
        {8, "[4 0 R 5 0 R]"}}},
      {"a node that is only a dictionary with Kids",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Parent 2 0 R /Kids [4 0 R] /MediaBox [0 0 250 250] >>"},
        {4, "<< /Type /Page /Parent 3 0 R >>"}}},
      {"parents that break",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"},
        {3, "<< /Type /Page /Parent 9 0 R >>"},
        {4, "<< /Type /Page /Parent [2 0 R] >>"},
        {5, "<< /Type /Page /Parent 5 0 R >>"},
        {6, "<< /Type /Page /Parent 7 0 R /MediaBox [0 0 100 100] >>"},
        {7, "[2 0 R]"}}},
      {"a loop through Kids", {{2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>"}, {3, "<< " + page + " >>"}}},
  };
  for (const Tree& tree : trees) {
    SCOPED_TRACE(tree.name);
    std::vector<ts::NumberedObject> objects = tree.objects;
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    expect_same_pages(ts::build_pdf(objects));
  }
}

// The pages of a long plain tree stay unread once listed and measured, and a page changed in
// the model is measured as changed.
TEST(LazyPages, LookedAtPagesStayUnreadAndChangedOnesCount) {
  std::vector<ts::NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  for (std::uint32_t number = 10; number < 60; ++number) {
    kids += std::to_string(number) + " 0 R ";
    objects.push_back(
        {number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(number * 10) + " 500] >>"});
  }
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 50 >>"});
  const auto bytes = ts::build_pdf(objects);
  auto lazy = doc_load(bytes);
  ASSERT_TRUE(lazy) << lazy.error().message();
  DocModel whole = read_whole(bytes);
  expect_same_pages(*lazy, whole);
  for (std::uint32_t number = 10; number < 60; ++number)
    EXPECT_FALSE(lazy->document.objects.is_read(ObjectRef{number, 0})) << number;

  for (DocModel* model : {&*lazy, &whole}) {
    ASSERT_TRUE(doc_rotate_page(*model, 3, 90));
    ASSERT_TRUE(doc_set_crop_box(*model, 7, Rect{10, 10, 100, 200}));
  }
  expect_same_pages(*lazy, whole);
  EXPECT_EQ(shown_page_frames(*lazy)[3]->rotation, 90);
}

}  // namespace
}  // namespace vellum::doc
