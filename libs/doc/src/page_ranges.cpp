/*
 * Turns a way of cutting a document into a SplitPlan, one group of zero-based page indexes for
 * each part. Parts come from a fixed size, from a list of starting pages or from ranges as a user
 * types them. The typed form is cut at commas and semicolons, and each item goes through
 * range_item and page_number, which turn one-based numbers into indexes. The first bad item ends
 * the whole call with an error that quotes it.
 */
#include "vellum/doc/page_ranges.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::doc {
namespace {

PagesError item_error(std::string_view item, std::string_view reason) {
  return PagesError::message_text("\"" + std::string(item) + "\": " + std::string(reason));
}

// A one-based page number as the user typed it, as a zero-based index.
std::expected<std::uint32_t, PagesError> page_number(std::string_view piece, std::string_view item,
                                                     std::uint32_t page_count) {
  piece = util::trim_white_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  const bool digits =
      !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::optional<std::uint64_t> value = digits ? util::parse_u64(piece) : std::nullopt;
  // The 32-bit limit comes before the page check, so a huge number is called no page number
  // instead of a page out of range.
  if (!value || *value > 0xFFFFFFFFu) return std::unexpected(item_error(item, "not a page number"));
  if (*value == 0 || *value > page_count)
    return std::unexpected(item_error(item, "this document has pages 1 to " + util::format_uint(page_count)));
  return static_cast<std::uint32_t>(*value - 1);
}

// The item with every en dash and em dash made a hyphen.
std::string plain_dashes(std::string_view item) {
  // Works on a copy, as error messages quote the item with the dashes the user typed.
  std::string out(item);
  for (std::string_view dash : {"\u2013", "\u2014"})
    for (std::size_t at; (at = out.find(dash)) != std::string::npos;) out.replace(at, dash.size(), "-");
  return out;
}

std::expected<PageGroup, PagesError> range_item(std::string_view item, std::uint32_t page_count) {
  const std::string text = plain_dashes(item);
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) {
    auto page = page_number(text, item, page_count);
    if (!page) return std::unexpected(page.error());
    return PageGroup{*page};
  }
  // The start is required: "-3" leaves an empty piece here and fails. In "2-4-6" the rest is
  // "4-6", which is not all digits and fails too.
  auto first = page_number(std::string_view(text).substr(0, dash), item, page_count);
  if (!first) return std::unexpected(first.error());
  const std::string_view rest = util::trim_white_space(std::string_view(text).substr(dash + 1));
  std::uint32_t last = page_count - 1;  // page_count >= 1: the first page was valid
  // With nothing after the dash the range runs to the last page: "5-" in an 8-page document gives
  // indexes 4 to 7.
  if (!rest.empty()) {
    auto number = page_number(rest, item, page_count);
    if (!number) return std::unexpected(number.error());
    last = *number;
  }
  PageGroup group;
  if (*first <= last) {
    for (std::uint32_t p = *first;; ++p) {
      group.push_back(p);
      if (p == last) break;
    }
  } else {
    // A backward range keeps its order: "3-1" gives 2, 1, 0. The test for the end comes after the
    // push because p is unsigned, so p >= last would hold for ever when last is 0.
    for (std::uint32_t p = *first;; --p) {
      group.push_back(p);
      if (p == last) break;
    }
  }
  return group;
}

}  // namespace

std::expected<SplitPlan, PagesError> split_every_n(std::uint32_t page_count, std::uint32_t n) {
  if (n == 0) return std::unexpected(PagesError::message_text("a part needs at least one page"));
  SplitPlan plan;
  for (std::uint32_t start = 0; start < page_count;) {
    // Compares what is left with n, as start + n could overflow for a large n. Ten pages by 4 end
    // at 4, 8 and 10.
    const std::uint32_t end = page_count - start > n ? start + n : page_count;
    PageGroup group;
    for (std::uint32_t p = start; p < end; ++p) group.push_back(p);
    plan.push_back(std::move(group));
    start = end;
  }
  return plan;
}

std::expected<SplitPlan, PagesError> split_at_pages(std::uint32_t page_count, std::span<const std::uint32_t> starts) {
  for (std::uint32_t start : starts)
    if (start >= page_count) return std::unexpected(PagesError::page_out_of_range(start, page_count));
  std::vector<std::uint32_t> bounds;
  // Page 0 starts the first part anyway, and as a bound it would make an empty one. Starts 5, 0,
  // 2, 5 in 8 pages give the bounds 2, 5, 8 and the parts 0-1, 2-4 and 5-7.
  for (std::uint32_t start : starts)
    if (start != 0) bounds.push_back(start);
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  bounds.push_back(page_count);
  SplitPlan plan;
  std::uint32_t from = 0;
  for (std::uint32_t to : bounds) {
    PageGroup group;
    for (std::uint32_t p = from; p < to; ++p) group.push_back(p);
    plan.push_back(std::move(group));
    from = to;
  }
  return plan;
}

std::expected<SplitPlan, PagesError> split_by_ranges(std::string_view spec, std::uint32_t page_count) {
  SplitPlan plan;
  std::size_t start = 0;
  while (start <= spec.size()) {
    std::size_t end = spec.find_first_of(",;", start);
    if (end == std::string_view::npos) end = spec.size();
    const std::string_view item = util::trim_white_space(spec.substr(start, end - start));
    // Empty items are passed over, so "1,,3;" gives two parts. A spec with nothing but separators
    // is caught after the loop.
    if (!item.empty()) {
      auto group = range_item(item, page_count);
      if (!group) return std::unexpected(group.error());
      plan.push_back(std::move(*group));
    }
    start = end + 1;
  }
  if (plan.empty()) return std::unexpected(PagesError::message_text("no page ranges given"));
  return plan;
}

}  // namespace vellum::doc
