// Whole-document search through the engine, against hand-made pages and pdftotext with grep.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_fixture.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::shared_engine;
namespace fs = std::filesystem;

using testing::kHelvetica;

// Pages of text lines; a page given as "!" is a page entry Pdfium cannot load.
std::vector<std::uint8_t> text_pages(const std::vector<std::vector<std::string>>& pages) {
  // An object's number is its index here plus one. The empty second entry holds the place of
  // object 2, the page tree, which can be written only once all the page numbers are known.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const auto& lines : pages) {
    std::size_t page_number = objects.size() + 1;
    kids += std::to_string(page_number) + " 0 R ";
    if (lines.size() == 1 && lines[0] == "!") {
      // A bad page takes one object where a good one takes two. For needle, needle, !, needle the
      // pages are objects 3, 5, 7 and 8, which is why the number is taken from the list's size and
      // not from the page index.
      objects.push_back("42");
      continue;
    }
    std::ostringstream content;
    content << "BT /F1 12 Tf 72 720 Td 24 TL";
    // The ' operator moves down by the leading before it shows the text, so the first line sits at
    // 720 - 24 = 696. Lines go in unescaped: an unbalanced parenthesis or a backslash would change
    // the string.
    for (const auto& line : lines) content << " (" << line << ") '";
    content << " ET";
    // The page names the next object number as its contents, so the stream must be pushed straight
    // after it.
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + kHelvetica + " /Contents " +
                      std::to_string(page_number + 1) + " 0 R >>");
    objects.push_back("<< /Length ? >>\nstream\n" + content.str() + "\nendstream");
  }
  // The count includes pages that cannot load, so page_count still reports them.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return testsupport::build_pdf(objects);
}

TEST(SearchText, LimitsContextsAndQuads) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(text_pages({{"apple one apple two apple three apple four apple five",
                                                 "apple six apple seven apple eight apple nine apple ten"},
                                                {"split across", "lines here"}}));
  // A limit of 0 is a valid request that finds nothing, not an error.
  EXPECT_TRUE(engine.search_text(doc, "apple", false, false, 0)->empty());
  auto three = engine.search_text(doc, "apple", false, false, 3);
  ASSERT_TRUE(three);
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[0].char_start, 0u);
  // The end is inclusive: five letters from 0 end at 4.
  EXPECT_EQ((*three)[0].char_end, 4u);
  EXPECT_EQ((*three)[0].context_before, "");
  EXPECT_EQ((*three)[0].context_match, "apple");
  EXPECT_EQ((*three)[0].context_after.substr(0, 10), " one apple");
  EXPECT_EQ((*three)[0].quads.size(), 1u);
  // Ignoring case, the capitals find all ten, five on each line of the first page. Two lines
  // further down the same word with case respected finds none.
  auto all = engine.search_text(doc, "APPLE", false, true, 500);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 10u);
  EXPECT_TRUE(engine.search_text(doc, "APPLE", true, false, 500)->empty());
  // The words stand on two lines and the query has two spaces between them. Any run of white space
  // has to match the line break, and the hit gets one quad for each line.
  auto spanning = engine.search_text(doc, "across  lines", false, false, 500);
  ASSERT_TRUE(spanning);
  ASSERT_EQ(spanning->size(), 1u);
  EXPECT_EQ((*spanning)[0].page_index, 1u);
  EXPECT_EQ((*spanning)[0].quads.size(), 2u);
  EXPECT_EQ((*spanning)[0].context_match, "across lines");
  engine.release_document(doc);
}

// A walk over more pages than the engine reads before it renews the document (a fresh open of
// the same bytes) answers for every page as one without renewals would, and the page cache and
// later calls keep working on the renewed document.
TEST(SearchText, WalksPastDocumentRenewalsAnswerEveryPage) {
  const EngineHandle& engine = shared_engine();
  constexpr std::uint32_t kPages = 600;
  std::vector<std::vector<std::string>> pages;
  for (std::uint32_t i = 0; i < kPages; ++i) pages.push_back({"marker page" + std::to_string(i) + " end"});
  const std::vector<std::uint8_t> bytes = text_pages(pages);
  // Each way of opening gets its own turn in the loop: once from a plain byte vector, once from
  // bytes shared with this owner. A renewal has to find the bytes again in both cases.
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  for (DocumentHandle doc : {open_or_fail(bytes), *engine.open_shared_bytes(owner, *owner)}) {
    // The limit is far above 600, so a missing hit means a page was lost and not that the list was
    // cut.
    auto hits = engine.search_text(doc, "marker", true, true, 10'000);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), kPages);
    for (std::uint32_t i = 0; i < kPages; ++i) {
      EXPECT_EQ((*hits)[i].page_index, i);
      // The context runs to the end of the page's text and no further, so each hit must come from
      // its own page and not from a neighbour.
      EXPECT_EQ((*hits)[i].context_after, " page" + std::to_string(i) + " end");
      EXPECT_EQ((*hits)[i].quads.size(), 1u);
    }
    // Page by page, the same words, after as many renewals again.
    for (std::uint32_t i = 0; i < kPages; ++i) {
      auto chars = engine.page_chars(doc, i);
      ASSERT_TRUE(chars) << i;
      const std::string words = "marker page" + std::to_string(i) + " end";
      const std::u32string expected(words.begin(), words.end());
      // Only the start is compared, so anything after the expected words is ignored. The words are
      // ASCII, so widening them char by char gives the right code points.
      ASSERT_EQ(std::u32string(chars->begin(), chars->end()).substr(0, expected.size()), expected) << i;
      // Reads the layout on seven pages (0, 97, 194 and so on to 582), so another kind of read is
      // mixed in between the character reads.
      if (i % 97 == 0) {
        auto layout = engine.page_layout(doc, i);
        ASSERT_TRUE(layout) << i;
        EXPECT_EQ(layout->width, 612.f);
      }
    }
    auto last = engine.search_text(doc, "page599", true, true, 10);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ((*last)[0].page_index, kPages - 1);
    EXPECT_TRUE(engine.render_page(doc, kPages - 1, 50));
    engine.release_document(doc);
  }
}

TEST(SearchText, WalkEndsAtAPageThatCannotLoad) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(text_pages({{"needle"}, {"needle"}, {"!"}, {"needle"}}));
  EXPECT_EQ(*engine.page_count(doc), 4u);
  // The walk stops at index 2 without an error. It keeps the hits of the first two pages, and the
  // needle on the last page is not reached.
  auto hits = engine.search_text(doc, "needle", false, false, 500);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[1].page_index, 1u);
  engine.release_document(doc);
}

// pdftotext with -layout keeps the lines as they stand, so a word broken by a hyphen at a line
// end (which Pdfium keeps as two pieces around U+0002) is not joined up as the default mode does.
int grep_count(const fs::path& file, const std::string& word) {
  // The path and the word are passed as $1 and $2, so the shell does not parse spaces or quotes in
  // them; the extra sh fills $0. With -o grep prints each match on its own line, so wc counts
  // matches, not lines. When nothing matches, wc still prints 0 for stoi to read.
  auto result = testsupport::run_command(
      {"sh", "-c", "pdftotext -q -layout \"$1\" - | grep -o -i -- \"$2\" | wc -l", "sh", file.string(), word});
  return std::stoi(result.out);
}

TEST(SearchText, HitCountsEqualPdftotextWithGrepOnTheCorpus) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir scratch;
  const std::vector<std::string> files = {"plain/pypdf-crazyones.pdf",
                                          "plain/samplefiles-libreoffice-writer.pdf",
                                          "plain/samplefiles-pdflatex-4-pages.pdf",
                                          "tables-columns/pdfjs-tracemonkey.pdf",
                                          "tables-columns/pdfplumber-scotus-transcript-p1.pdf",
                                          "encrypted/qpdf-20-pages-user-owner.pdf",
                                          "outline-links/qpdf-outlines-with-actions.pdf"};
  const std::vector<std::string> words = {"the",   "and",   "text",  "trace", "Salad",
                                          "crazy", "lorem", "court", "of",    "page"};
  int nonzero = 0;
  for (const std::string& relative : files) {
    fs::path file = testsupport::plain_corpus_copy(relative, scratch.path());
    auto handle = engine.open_path(file);
    ASSERT_TRUE(handle) << relative;
    for (const std::string& word : words) {
      // Case is ignored, as with grep -i, and the limit is high enough not to cut the count.
      // Matches inside longer words count on both sides, such as "the" in "other".
      auto hits = engine.search_text(*handle, word, false, false, 1000000);
      ASSERT_TRUE(hits);
      int expected = grep_count(file, word);
      EXPECT_EQ(static_cast<int>(hits->size()), expected) << relative << ": " << word;
      if (expected > 0) ++nonzero;
    }
    engine.release_document(*handle);
  }
  // Many of the 70 pairs of file and word may be 0 on both sides, which would agree even if no
  // text were read. At least 15 must compare real matches.
  EXPECT_GE(nonzero, 15);
}

}  // namespace
}  // namespace vellum::engine
