#pragma once
// Annotations of an open document: the listing the page shows after every change, and the
// edits that add, delete, flatten and remove them. The edits run through edit_document (an
// incremental update under a new handle); a failure leaves the handle, the working copy, the
// history and the model as they were.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/annot/annotation.hpp"
#include "vellum/annot/flatten.hpp"
#include "vellum/annot/markup.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::services {

// Where a link goes: a URI, or a zero-based page index.
struct UriTarget {
  std::string uri;
  friend bool operator==(const UriTarget&, const UriTarget&) = default;
};
struct PageTarget {
  std::uint32_t page_index = 0;
  friend bool operator==(const PageTarget&, const PageTarget&) = default;
};
using LinkTarget = std::variant<UriTarget, PageTarget>;

// One annotation of a page as the page sees it.
struct AnnotationSummary {
  std::array<std::uint32_t, 2> id{};  // object number and generation, as delete takes them back;
                                      // [0, n] for the n-th dictionary written in Annots itself
  std::string subtype;                // "" when the annotation has no Subtype name
  util::Rect rect;                    // as stored; zeros when it has no usable Rect
  std::optional<std::string> contents;
  std::optional<LinkTarget> link;  // Link annotations whose target is known

  friend bool operator==(const AnnotationSummary&, const AnnotationSummary&) = default;
};

// The page's annotations in its Annots order, read from the model under "docs".
// Errors: UnknownHandle; Annot for a page out of range or a page that cannot be read.
std::expected<std::vector<AnnotationSummary>, session::SessionError> list_page_annotations(session::SessionState& state,
                                                                                           session::Handle handle,
                                                                                           std::uint32_t page_index);

// The annotations of page_count pages from first_page on, one list per page in page order, as
// list_page_annotations lists each: the window's list of a whole document in one call.
// Errors: UnknownHandle; Annot for a range that passes the last page (nothing is listed) and for
// a page that cannot be read.
std::expected<std::vector<std::vector<AnnotationSummary>>, session::SessionError> list_annotations(
    session::SessionState& state, session::Handle handle, std::uint32_t first_page, std::uint32_t page_count);

// Adds one annotation with its appearance. A FreeText note's rect is first fitted to its text on
// the page (its top-left corner and width as requested). Errors: UnknownHandle; Annot
// ("annotation has no geometry ..." also for numbers that are not finite, the page's errors);
// Doc for a MediaBox that cannot be read; and those of the edit sequence.
std::expected<session::DocInfo, session::SessionError> add_annotation(session::SessionState& state,
                                                                      session::Handle handle, std::uint32_t page_index,
                                                                      annot::NewAnnotation annotation);

// Takes the annotation (object number and generation as the listing gives them) off the page
// and off the form's field list; [0, n] takes the page's n-th direct annotation off. A
// generation above 65535 names no annotation. Errors:
// UnknownHandle; Annot ("annotation (12, 0) is not on the given page's /Annots array", page
// errors); and those of the edit sequence.
std::expected<session::DocInfo, session::SessionError> delete_annotation(session::SessionState& state,
                                                                         session::Handle handle,
                                                                         std::uint32_t page_index, std::uint32_t number,
                                                                         std::uint32_t generation);

// Removes markup annotations and markup layers from every page (annot::remove_markup_annotations).
// Errors: UnknownHandle; Doc with the markup error's text; and those of the edit sequence.
std::expected<std::pair<session::DocInfo, annot::MarkupRemovalSummary>, session::SessionError> remove_markup(
    session::SessionState& state, session::Handle handle);

// Draws the chosen annotations and form widgets into their pages (annot::flatten_into_content).
// Errors: UnknownHandle; Doc with the flatten error's text; and those of the edit sequence.
std::expected<std::pair<session::DocInfo, annot::FlattenSummary>, session::SessionError> flatten(
    session::SessionState& state, session::Handle handle, annot::FlattenOptions options);

}  // namespace vellum::services
