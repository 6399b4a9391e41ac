#pragma once
// Planning how a document is cut into parts: every n pages, at given pages, or by a range text
// such as "1-3, 5". Pure functions of a page count; nothing here reads a document.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/doc/pages_error.hpp"

namespace vellum::doc {

// One part: zero-based page indices in the order they go into the part.
using PageGroup = std::vector<std::uint32_t>;
// Group 1 becomes part 1. Groups may overlap and may run backwards; nothing is sorted.
using SplitPlan = std::vector<PageGroup>;

// Consecutive runs of n pages from the first; the last run holds the rest. A page count of 0
// gives an empty plan. Errors: Message "a part needs at least one page" for n = 0.
std::expected<SplitPlan, PagesError> split_every_n(std::uint32_t page_count, std::uint32_t n);

// A new part at each listed page (the first part always starts at page 0; starts are sorted and
// repeats dropped). Errors: PageOutOfRange { start, page count } for the first start in the
// given order that is not below the page count.
std::expected<SplitPlan, PagesError> split_at_pages(std::uint32_t page_count, std::span<const std::uint32_t> starts);

// One part per item of a text of one-based page numbers and ranges, separated by "," or ";":
// "5" (one page), "2-4", "5-3" (backwards), "8-" (to the last page); en and em dashes count as
// "-", Unicode white space around items and numbers is ignored, one leading "+" is allowed.
// Errors: Message, quoting the whole item: "\"2-x\": not a page number" or
// "\"0\": this document has pages 1 to 10"; Message "no page ranges given" for a text
// without items.
std::expected<SplitPlan, PagesError> split_by_ranges(std::string_view spec, std::uint32_t page_count);

}  // namespace vellum::doc
