#pragma once
// Inheritable page attributes (Resources, MediaBox, CropBox, Rotate): looking them up through
// the page tree and copying them onto pages before the tree is flattened or cut apart.

#include <optional>
#include <string_view>

#include "vellum/doc/model.hpp"

namespace vellum::doc {

// The attribute of the page or of its nearest ancestor through "Parent", at most 64 nodes (the
// page counts as the first), each node visited once. A reference value is followed once (an
// unresolvable reference is answered as the reference); the answer is a copy. Nothing when no
// node has it, or when a node cannot be fetched or is not a dictionary.
std::optional<pdf::Object> inherited_page_attribute(const DocModel& model, ObjectRef page, std::string_view key);

// The inheritable keys, in the order they are copied.
inline constexpr std::string_view kInheritablePageKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// Gives the page its own copy of every inheritable attribute it lacks and an ancestor holds, so
// it keeps its fonts, images, size and rotation when it is moved out of its old parent.
// Errors: Load or NotADictionary for the page itself.
std::expected<void, DocError> copy_inherited_attributes_onto_page(DocModel& model, ObjectRef page);

}  // namespace vellum::doc
