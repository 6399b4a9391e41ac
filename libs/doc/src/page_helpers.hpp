#pragma once
// Private to the document layer: the small helpers its page-tree, duplication, annotation,
// split and merge operations share.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"

namespace vellum::doc {

// Count becomes max(Count - 1, 0); a missing or non-integer Count becomes 0.
void decrement_page_count(pdf::Dictionary& pages);
// kids without every reference equal to page; other entries kept in order.
pdf::Array kids_without_page(const pdf::Array& kids, ObjectRef page);
// The entries that are references, in order.
std::vector<ObjectRef> references_in(const pdf::Array& array);
pdf::Array references_as_objects(std::span<const ObjectRef> refs);
// Copies a value for a duplicated page: arrays entry by entry; a reference is looked up (Load
// on failure) and replaced by a copy of its target, except that a stream target is copied into
// a new object and referenced. References nested deeper than kMaxCopyDepth arrays are kept as
// they are, so arrays that reference themselves end.
std::expected<pdf::Object, DocError> copy_value_for_duplicate(DocModel& model, const pdf::Object& value);

// Links an already stored page object into the tree right before or after reference_page, in
// the same parent, and raises Count up the tree.
// Errors: NoPagesRoot when the reference page has no reference Parent, the parent has no usable
// Kids or Kids lacks the reference page; Load or NotADictionary for the pages, the parent, an
// indirect Kids array or an ancestor.
std::expected<void, DocError> insert_page_next_to(DocModel& model, ObjectRef reference_page, ObjectRef new_page,
                                                  bool after);

// Replaces the annotation's "AP" by a direct copy whose appearance streams are new objects (the
// streams' own resources stay shared). Never fails: an AP that is not a dictionary stays.
void copy_annotation_appearance(DocModel& model, pdf::Dictionary& annotation);

// The inheritable keys, in the order they are copied.
inline constexpr std::string_view kInheritablePageKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// Gives the page its own copy of every inheritable attribute it lacks and an ancestor holds, so
// it keeps its fonts, images, size and rotation when it is moved out of its old parent.
// Errors: Load or NotADictionary for the page itself.
std::expected<void, DocError> copy_inherited_attributes_onto_page(DocModel& model, ObjectRef page);

}  // namespace vellum::doc
