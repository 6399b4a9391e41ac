#pragma once
// The text comparison of two documents: page i of A against page i of B, each page's text runs
// (as text editing reads them, from the page's own content) aligned as text.hpp says.

#include <cstdint>
#include <expected>
#include <vector>

#include "vellum/compare/error.hpp"
#include "vellum/compare/text.hpp"
#include "vellum/doc/model.hpp"

namespace vellum::compare {

// The page's runs as items, in the order text editing lists them. Errors: Text.
std::expected<std::vector<TextRect>, CompareError> page_words_for_compare(const doc::DocModel& model,
                                                                          std::uint32_t page_index);

// Every page index below the larger page count; a page only one document has is compared with
// no runs. Errors: Doc for a page count that fails (a document without pages), Text for the
// first page whose runs cannot be read; no partial answer.
std::expected<TextComparison, CompareError> compare_text_pages(const doc::DocModel& a, const doc::DocModel& b);

}  // namespace vellum::compare
