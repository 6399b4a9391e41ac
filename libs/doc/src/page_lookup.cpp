/*
 * Maps a page index to its reference and back. PageLookup takes the model's page list once and
 * indexes into it. PageNumbers sorts pairs of reference and index, so the way back is a binary
 * search instead of a walk over the pages.
 */
#include "vellum/doc/page_lookup.hpp"

#include <algorithm>

namespace vellum::doc {

PageLookup::PageLookup(const DocModel& model) : pages_(doc_page_list(model)) {}

std::expected<ObjectRef, DocError> PageLookup::page(std::uint32_t index) const {
  if (index >= pages_.size()) return std::unexpected(DocError::page_out_of_range(index, count()));
  return pages_[index];
}

PageNumbers::PageNumbers(std::span<const ObjectRef> pages) {
  sorted_.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) sorted_.emplace_back(pages[i], static_cast<std::uint32_t>(i));
  // Sorted by object, then by index: the first of a page listed twice comes first.
  std::sort(sorted_.begin(), sorted_.end());
}

std::optional<std::uint32_t> PageNumbers::index_of(ObjectRef page) const {
  using Entry = std::pair<ObjectRef, std::uint32_t>;
  // Comparing references alone lands on the first of equal entries: a page listed at 2 and 5 gives
  // 2.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), page,
                             [](const Entry& entry, ObjectRef ref) { return entry.first < ref; });
  if (it == sorted_.end() || it->first != page) return std::nullopt;
  return it->second;
}

}  // namespace vellum::doc
