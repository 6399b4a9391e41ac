#pragma once
// The page lookup the page-tree operations share: the page's reference and a copy of its
// dictionary, to change and write back.

#include <cstdint>
#include <expected>

#include "vellum/doc/model.hpp"

namespace vellum::doc {

struct LoadedPage {
  ObjectRef ref;
  pdf::Dictionary dict;
};

// Errors: PageOutOfRange, Load, NotADictionary (as doc_page_lookup).
std::expected<LoadedPage, DocError> load_page_for_edit(const DocModel& model, std::uint32_t index);

}  // namespace vellum::doc
