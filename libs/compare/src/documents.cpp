#include "vellum/compare/documents.hpp"

#include <algorithm>

#include "vellum/doc/page_tree.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::compare {

std::expected<std::vector<TextRect>, CompareError> page_words_for_compare(const doc::DocModel& model,
                                                                          std::uint32_t page_index) {
  auto runs = textedit::extract_text_runs(model, page_index);
  if (!runs) return std::unexpected(CompareError::text_runs(runs.error().message()));
  std::vector<TextRect> items;
  items.reserve(runs->size());
  for (const textedit::TextRun& run : *runs) items.push_back({run.text, run.x0, run.y0, run.x1, run.y1});
  return items;
}

std::expected<TextComparison, CompareError> compare_text_pages(const doc::DocModel& a, const doc::DocModel& b) {
  auto count_a = doc::doc_page_count(a);
  if (!count_a) return std::unexpected(CompareError::from_doc(count_a.error()));
  auto count_b = doc::doc_page_count(b);
  if (!count_b) return std::unexpected(CompareError::from_doc(count_b.error()));
  TextComparison result{{}, *count_a, *count_b};
  for (std::uint32_t i = 0; i < std::max(*count_a, *count_b); ++i) {
    std::vector<TextRect> items_a, items_b;
    if (i < *count_a) {
      auto read = page_words_for_compare(a, i);
      if (!read) return std::unexpected(read.error());
      items_a = std::move(*read);
    }
    if (i < *count_b) {
      auto read = page_words_for_compare(b, i);
      if (!read) return std::unexpected(read.error());
      items_b = std::move(*read);
    }
    TextPageDiff page = diff_text_page(i, items_a, items_b);
    if (!page.changes.empty()) result.pages.push_back(std::move(page));
  }
  return result;
}

}  // namespace vellum::compare
