#pragma once
// Inheritable page attributes (Resources, MediaBox, CropBox, Rotate): looking them up through
// the page tree.

#include <optional>
#include <string_view>

#include "vellum/doc/model.hpp"

namespace vellum::doc {

// The attribute of the page or of its nearest ancestor through "Parent", at most
// kMaxPageTreeLevels (64) nodes, the page counting as the first, each node visited once. A
// reference value is followed once (an unresolvable reference is answered as the reference);
// the answer is a copy. Nothing when no node has it, or when a node cannot be fetched or is not
// a dictionary.
std::optional<pdf::Object> inherited_page_attribute(const DocModel& model, ObjectRef page, std::string_view key);

}  // namespace vellum::doc
