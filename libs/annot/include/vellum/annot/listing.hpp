#pragma once
// Listing a page's annotations, whatever program made them, and taking one off its page.
// Callers hold the session's document lock; nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/annot/error.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/outline.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::annot {

struct AnnotationInfo {
  doc::ObjectRef id;                    // the reference in the page's Annots; {0, n} for the
                                        // n-th dictionary written in Annots itself
  std::string subtype;                  // the Subtype name; empty when it is not a name
  util::Rect rect;                      // as stored, not normalised; zeros unless four numbers
  std::optional<std::string> contents;  // nothing when Contents is not a string
  std::optional<doc::LinkTarget> link;  // Link annotations only: where the link goes

  friend bool operator==(const AnnotationInfo&, const AnnotationInfo&) = default;
};

// The annotations of the page's Annots, in its order: those it references and those written in
// it as dictionaries (named as doc_page_annotation_entries names them). Subtype, Rect and
// Contents are the dictionary's own entries (a reference there is not followed). An entry whose
// object is missing or is not a dictionary is passed over, so one dangling reference does not
// hide the page's other annotations. Errors: Doc (PageOutOfRange, NotADictionary or Load for
// the page).
std::expected<std::vector<AnnotationInfo>, AnnotError> read_page_annotations(const doc::DocModel& model,
                                                                             std::uint32_t page_index);
// The same with the pages found once for the model, for listing many pages.
std::expected<std::vector<AnnotationInfo>, AnnotError> read_page_annotations(const doc::DocModel& model,
                                                                             const doc::PageLookup& pages,
                                                                             const doc::PageNumbers& numbers,
                                                                             std::uint32_t page_index);

// Takes the annotation off the page's Annots and, when it is listed there, off the form's
// top-level Fields; the object itself stays. {0, n} takes the n-th direct dictionary away. Errors: Doc:
// AnnotationNotOnPage when the page does not list it (nothing is changed), PageOutOfRange, and the catalog's errors
// from Fields (the annotation is then already off the page).
std::expected<void, AnnotError> remove_annotation(doc::DocModel& model, std::uint32_t page_index,
                                                  doc::ObjectRef annotation);

// An annotation's text string as UTF-8: UTF-16BE after FE FF (an odd last byte dropped), valid
// UTF-8 as it is, anything else through PDFDocEncoding.
std::string decode_annotation_text(std::string_view bytes);

}  // namespace vellum::annot
