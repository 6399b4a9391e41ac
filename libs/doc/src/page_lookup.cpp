#include "vellum/doc/page_lookup.hpp"

namespace vellum::doc {

PageLookup::PageLookup(const DocModel& model) : pages_(doc_page_list(model)) {}

std::expected<ObjectRef, DocError> PageLookup::page(std::uint32_t index) const {
  if (index >= pages_.size()) return std::unexpected(DocError::page_out_of_range(index, count()));
  return pages_[index];
}

}  // namespace vellum::doc
