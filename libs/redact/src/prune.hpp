#pragma once
// Dropping resource entries that nothing draws any more (see prune.cpp).

#include <string>
#include <utility>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/redact/xobjects.hpp"

namespace vellum::redact::detail {

// For each (place, category): the names of that dictionary that no content still drawing from
// it uses (pages with what they inherit, forms, patterns and Type3 glyphs with their own
// Resources, and forms without Resources they draw) leave it. A dictionary that something else
// holds, or that content no filter can read draws from, keeps every name.
void drop_unused_resources(doc::DocModel& model, const doc::PageLookup& pages,
                           std::vector<std::pair<ResourcePlace, std::string>> places);

}  // namespace vellum::redact::detail
