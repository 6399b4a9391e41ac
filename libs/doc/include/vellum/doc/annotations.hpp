#pragma once
// A page's Annots array: listing, appending and removing annotation references. The
// annotation dictionaries themselves are built and dropped by the annotation and form layers.
//
// Annots may sit directly in the page or be an array object of its own: a change to an
// indirect array rewrites that object and leaves the page untouched. Nothing here checks for
// duplicates or deletes objects. Every operation answers PageOutOfRange {index, page_count}
// for an index with no page, Load for an object that cannot be fetched, NotADictionary (the
// page) for a page that is not a dictionary and NotADictionary (the array) for an Annots
// reference to something that is not an array.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"

namespace vellum::doc {

// The annotation references in array order; entries that are not references are skipped, and
// Annots of another kind lists nothing. Errors: PageOutOfRange; Load; NotADictionary.
std::expected<std::vector<ObjectRef>, DocError> doc_page_annotations(const DocModel& model, std::uint32_t page_index);
// The same, the page found in a lookup taken from this model.
std::expected<std::vector<ObjectRef>, DocError> doc_page_annotations(const DocModel& model, const PageLookup& pages,
                                                                     std::uint32_t page_index);

// One entry of a page's Annots that is an annotation: a reference, or a dictionary written in
// the array itself. A direct one is named by object number 0 (no object has it) and, as the
// generation, its place among the page's direct annotations counted from 0 in array order:
// references added to or taken off the page never change that name, and taking a direct one
// off moves only the direct ones after it up one place.
struct PageAnnotation {
  ObjectRef id;
  std::optional<pdf::Dictionary> direct;  // a copy of the direct dictionary; none for a reference
};

// Every reference and every dictionary of the page's Annots, in array order (other entries
// skipped; direct dictionaries past kMaxDirectAnnotations too). Errors as doc_page_annotations.
std::expected<std::vector<PageAnnotation>, DocError> doc_page_annotation_entries(const DocModel& model,
                                                                                 std::uint32_t page_index);
std::expected<std::vector<PageAnnotation>, DocError> doc_page_annotation_entries(const DocModel& model,
                                                                                 const PageLookup& pages,
                                                                                 std::uint32_t page_index);

// Appends a reference; Annots of another kind (or none) becomes a one-element array.
// Errors: PageOutOfRange; Load; NotADictionary.
std::expected<void, DocError> doc_add_page_annotation(DocModel& model, std::uint32_t page_index, ObjectRef annotation);
// Appends the references in order with one read and one store of the page's Annots, so adding
// many annotations to a page costs in proportion to their number. Errors as above.
std::expected<void, DocError> doc_add_page_annotations(DocModel& model, std::uint32_t page_index,
                                                       std::span<const ObjectRef> annotations);
std::expected<void, DocError> doc_add_page_annotations(DocModel& model, const PageLookup& pages,
                                                       std::uint32_t page_index,
                                                       std::span<const ObjectRef> annotations);

// Removes every reference to the annotation (other entries stay in place; an array may become
// empty). Errors: AnnotationNotOnPage (annotation) when there is none, also when the page has
// no Annots, and nothing is written; PageOutOfRange; Load; NotADictionary.
std::expected<void, DocError> doc_remove_page_annotation(DocModel& model, std::uint32_t page_index,
                                                         ObjectRef annotation);
std::expected<void, DocError> doc_remove_page_annotation(DocModel& model, const PageLookup& pages,
                                                         std::uint32_t page_index, ObjectRef annotation);

// Removes the direct annotation that doc_page_annotation_entries names {0, place}; the other
// entries stay in place. Errors: AnnotationNotOnPage ({0, place}) when the page has no such
// entry, and nothing is written; PageOutOfRange; Load; NotADictionary.
std::expected<void, DocError> doc_remove_direct_page_annotation(DocModel& model, std::uint32_t page_index,
                                                                std::uint16_t place);

// Makes every annotation dictionary held directly in the page's Annots an object of its own,
// its entry a reference to it in the same place, so the reference operations above reach it;
// answers how many. Nothing is written when there are none. Errors: PageOutOfRange; Load;
// NotADictionary.
std::expected<std::size_t, DocError> doc_hoist_page_annotations(DocModel& model, std::uint32_t page_index);

}  // namespace vellum::doc
