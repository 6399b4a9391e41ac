// The text comparison of two loaded documents: each page's runs as text editing reads them,
// pages paired by index, and the first page whose runs cannot be read failing the whole answer.

#include "vellum/compare/documents.hpp"

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::compare {
namespace {

// One page per content stream, Helvetica 18 as F1 on every page.
doc::DocModel pages(const std::vector<std::string>& contents) {
  // Objects 1 to 3 are the catalog, the page tree and the shared font. Page i is object 10 + 2i
  // and its content stream the number after it, so two pages take 10, 11, 12 and 13.
  std::vector<testsupport::NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                   {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto page = static_cast<std::uint32_t>(10 + 2 * i);
    kids += std::to_string(page) + " 0 R ";
    objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                 std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>"});
    objects.push_back({page + 1, "<< /Length ? >>\nstream\n" + contents[i] + "\nendstream"});
  }
  // The page tree comes last because its Kids list is only complete after the loop; the catalog
  // and the pages already refer to it by number.
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>"});
  auto model = doc::doc_load(testsupport::build_pdf(objects));
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

TEST(CompareDocuments, PageRunsCarryTheirTextAndBox) {
  // The second Td is relative to the start of the first line: 0 -40 from 72 700 puts World at 72
  // 660.
  const doc::DocModel model = pages({"BT /F1 18 Tf 72 700 Td (Hello) Tj 0 -40 Td (World) Tj ET"});
  auto items = page_words_for_compare(model, 0);
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].text, "Hello");
  EXPECT_DOUBLE_EQ((*items)[0].x0, 72);
  EXPECT_DOUBLE_EQ((*items)[0].y0, 700) << "from the baseline up";
  // Only a loose lower bound: five letters at 18 points must be wider than 36 points, without
  // pinning the exact glyph widths.
  EXPECT_GT((*items)[0].x1, 72 + 18 * 2);
  EXPECT_GT((*items)[0].y1, 700);
  EXPECT_EQ((*items)[1].text, "World");
  EXPECT_DOUBLE_EQ((*items)[1].y0, 660);
}

TEST(CompareDocuments, PagesArePairedByIndex) {
  const doc::DocModel a = pages({"BT /F1 18 Tf 72 700 Td (Same) Tj ET", "BT /F1 18 Tf 72 700 Td (Before) Tj ET"});
  const doc::DocModel b = pages({"BT /F1 18 Tf 72 700 Td (Same) Tj ET", "BT /F1 18 Tf 72 700 Td (After) Tj ET",
                                 "BT /F1 18 Tf 72 700 Td (Extra) Tj ET"});
  // Index 0 agrees and is left out, index 1 has one run replaced, and index 2 exists only in b, so
  // it is compared with an empty list.
  auto result = compare_text_pages(a, b);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->page_count_a, 2u);
  EXPECT_EQ(result->page_count_b, 3u);
  // The message counts from 1: the page that agrees is index 0, so entry 0 of the result is page
  // index 1.
  ASSERT_EQ(result->pages.size(), 2u) << "page 1 agrees";
  EXPECT_EQ(result->pages[0].page_index, 1u);
  EXPECT_EQ(result->pages[0].removed, std::vector<std::string>{"Before"});
  EXPECT_EQ(result->pages[0].added, std::vector<std::string>{"After"});
  // Before and After are consecutive steps with no equal run between them, so text_changes already
  // makes one change of them.
  ASSERT_EQ(result->pages[0].changes.size(), 1u) << "one line: the removal and the addition join";
  EXPECT_EQ(result->pages[1].page_index, 2u);
  EXPECT_TRUE(result->pages[1].removed.empty());
  EXPECT_EQ(result->pages[1].added, std::vector<std::string>{"Extra"});
  // The other way round the extra page is all removed.
  auto reversed = compare_text_pages(b, a);
  ASSERT_TRUE(reversed);
  EXPECT_EQ(reversed->pages[1].removed, std::vector<std::string>{"Extra"});
  EXPECT_TRUE(reversed->pages[1].added.empty());
}

TEST(CompareDocuments, AnUnreadablePageOrNoPagesFailsTheWholeComparison) {
  const doc::DocModel good = pages({"BT /F1 18 Tf 72 700 Td (Fine) Tj ET", "BT /F1 18 Tf 72 700 Td (Fine) Tj ET"});
  // The first page is readable and the second has a string whose parenthesis is never closed, so
  // the failure comes after a page pair was already compared, and still no partial result is
  // returned.
  const doc::DocModel broken = pages({"BT /F1 18 Tf 72 700 Td (Fine) Tj ET", "BT (unterminated Tj ET"});
  // Both orders are tried because compare_text_pages reads A's page and B's page in separate
  // branches, each with its own error return.
  for (const auto& [a, b] : {std::pair{&good, &broken}, std::pair{&broken, &good}}) {
    auto result = compare_text_pages(*a, *b);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareError::Kind::Text);
    EXPECT_TRUE(result.error().message().starts_with("failed to decode content stream: ")) << result.error().message();
  }
  // A document with an empty page tree loads without error; it is the comparison that refuses it,
  // when it counts the pages.
  auto empty = doc::doc_load(
      testsupport::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  ASSERT_TRUE(empty);
  // The good document goes first, so its count passes and the error comes from the check on the
  // second.
  auto result = compare_text_pages(good, *empty);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CompareError::Kind::Doc);
  EXPECT_EQ(result.error().message(), doc::DocError{doc::DocError::Kind::NoPages}.message());
}

}  // namespace
}  // namespace vellum::compare
