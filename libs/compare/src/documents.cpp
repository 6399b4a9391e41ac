#include "vellum/compare/documents.hpp"

#include <algorithm>

#include "vellum/doc/page_lookup.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::compare {

namespace {

std::expected<std::vector<TextRect>, CompareError> page_words(const doc::DocModel& model, const doc::PageLookup& pages,
                                                              std::uint32_t page_index) {
  auto runs = textedit::extract_text_runs(model, pages, page_index);
  if (!runs) return std::unexpected(CompareError::text_runs(runs.error().message()));
  std::vector<TextRect> items;
  items.reserve(runs->size());
  for (const textedit::TextRun& run : *runs) items.push_back({run.text, run.x0, run.y0, run.x1, run.y1});
  return items;
}

// A document's page count (Doc when it has none) and its pages, the tree walked once.
std::expected<doc::PageLookup, CompareError> pages_of(const doc::DocModel& model) {
  doc::PageLookup pages(model);
  if (pages.count() == 0) return std::unexpected(CompareError::from_doc(doc::DocError::no_pages()));
  return pages;
}

}  // namespace

std::expected<std::vector<TextRect>, CompareError> page_words_for_compare(const doc::DocModel& model,
                                                                          std::uint32_t page_index) {
  return page_words(model, doc::PageLookup(model), page_index);
}

std::expected<TextComparison, CompareError> compare_text_pages(const doc::DocModel& a, const doc::DocModel& b) {
  // Each page is found in its document's page list, walked once: looking every page up anew
  // walks the tree per page, which grows with the square of the page count.
  auto pages_a = pages_of(a);
  if (!pages_a) return std::unexpected(pages_a.error());
  auto pages_b = pages_of(b);
  if (!pages_b) return std::unexpected(pages_b.error());
  const std::uint32_t count_a = pages_a->count(), count_b = pages_b->count();
  TextComparison result{{}, count_a, count_b};
  for (std::uint32_t i = 0; i < std::max(count_a, count_b); ++i) {
    std::vector<TextRect> items_a, items_b;
    if (i < count_a) {
      auto read = page_words(a, *pages_a, i);
      if (!read) return std::unexpected(read.error());
      items_a = std::move(*read);
    }
    if (i < count_b) {
      auto read = page_words(b, *pages_b, i);
      if (!read) return std::unexpected(read.error());
      items_b = std::move(*read);
    }
    TextPageDiff page = diff_text_page(i, items_a, items_b);
    if (!page.changes.empty()) result.pages.push_back(std::move(page));
  }
  return result;
}

}  // namespace vellum::compare
