#pragma once
// The page and property edits of an open document, each one edit_document of one operation of
// the document layer, saved as an incremental update with the ModDate stamped; and the forms of
// the edits of several pages that run the page-selection check first.
//
// Each answers what edit_document answers; the document layer's errors are Doc with their text.

#include <cstdint>
#include <expected>
#include <vector>

#include "vellum/doc/multi_page.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/metadata/properties.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::session {

using MoveDirection = doc::MoveDirection;
using PageRect = util::Rect;  // [x0, y0, x1, y1] in points

// Page edits in the order the tools list them. An out-of-range index answers the document
// layer's page-out-of-range error, for session_move_page too.
std::expected<DocInfo, SessionError> session_move_page(SessionState& state, Handle handle, std::uint32_t index,
                                                       MoveDirection direction);
std::expected<DocInfo, SessionError> session_crop_pages(SessionState& state, Handle handle,
                                                        const std::vector<std::uint32_t>& indices, PageRect rect);
std::expected<DocInfo, SessionError> session_delete_page(SessionState& state, Handle handle, std::uint32_t index);
std::expected<DocInfo, SessionError> session_rotate_page(SessionState& state, Handle handle, std::uint32_t index,
                                                         std::int32_t delta_degrees);
// Doc "a document has to keep at least one page" when as many indices as pages are given.
std::expected<DocInfo, SessionError> session_delete_pages(SessionState& state, Handle handle,
                                                          const std::vector<std::uint32_t>& indices);
// Each page gets its copy right after it; the copies are made from the last index to the first.
std::expected<DocInfo, SessionError> session_duplicate_pages(SessionState& state, Handle handle,
                                                             const std::vector<std::uint32_t>& indices);
std::expected<DocInfo, SessionError> session_rotate_pages(SessionState& state, Handle handle,
                                                          const std::vector<std::uint32_t>& indices,
                                                          std::int32_t delta_degrees);
std::expected<DocInfo, SessionError> session_set_crop_box(SessionState& state, Handle handle, std::uint32_t index,
                                                          PageRect rect);
std::expected<DocInfo, SessionError> session_reorder_pages(SessionState& state, Handle handle,
                                                           const std::vector<std::uint32_t>& order);
std::expected<DocInfo, SessionError> session_insert_blank_page(SessionState& state, Handle handle,
                                                               std::uint32_t index, bool after);

// The four editable properties; one that is absent keeps its value, an empty or blank text
// removes it. The XMP packet is brought into line.
using PropertiesChange = metadata::PropertiesChange;
std::expected<DocInfo, SessionError> session_set_properties(SessionState& state, Handle handle,
                                                            const PropertiesChange& change);

// check_page_selection (pages.hpp) of the indices, then the edit above on the checked indices.
// A refused selection answers before the document is touched.
std::expected<DocInfo, SessionError> session_crop_pages_checked(SessionState& state, Handle handle,
                                                                const std::vector<std::uint32_t>& indices,
                                                                PageRect rect);
std::expected<DocInfo, SessionError> session_delete_pages_checked(SessionState& state, Handle handle,
                                                                  const std::vector<std::uint32_t>& indices);
std::expected<DocInfo, SessionError> session_rotate_pages_checked(SessionState& state, Handle handle,
                                                                  const std::vector<std::uint32_t>& indices,
                                                                  std::int32_t delta_degrees);
std::expected<DocInfo, SessionError> session_duplicate_pages_checked(SessionState& state, Handle handle,
                                                                     const std::vector<std::uint32_t>& indices);

}  // namespace vellum::session
