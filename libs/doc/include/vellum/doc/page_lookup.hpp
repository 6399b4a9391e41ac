#pragma once
// Pages by index for an operation that visits many of them: the page tree is walked once, and
// the page operations that take a PageLookup find their page in it instead of walking the tree
// again for every call. A lookup stays right while the page tree is not changed; what pages
// draw, their resources and their annotations may change meanwhile.
//
// Ownership: a lookup holds only the pages' references, never the model.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vellum/doc/model.hpp"

namespace vellum::doc {

class PageLookup {
 public:
  explicit PageLookup(const DocModel& model);

  std::uint32_t count() const { return static_cast<std::uint32_t>(pages_.size()); }
  std::span<const ObjectRef> pages() const { return pages_; }

  // The page object of a zero-based index, as doc_page_list gives it.
  // Errors: PageOutOfRange {index, page count}.
  std::expected<ObjectRef, DocError> page(std::uint32_t index) const;

 private:
  std::vector<ObjectRef> pages_;
};

// The page list the other way round, for many look-ups of the page a destination names: each
// page object's index, found by a binary search.
class PageNumbers {
 public:
  explicit PageNumbers(std::span<const ObjectRef> pages);

  // The index of the page object, the first where the list holds it twice; none for an object
  // that is no page.
  std::optional<std::uint32_t> index_of(ObjectRef page) const;

 private:
  std::vector<std::pair<ObjectRef, std::uint32_t>> sorted_;
};

}  // namespace vellum::doc
