// The page and property edits: one operation of the document layer each.

#include "vellum/services/page_edits.hpp"

#include "vellum/metadata/info.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/dates.hpp"

namespace vellum::session {

using doc::DocModel;
using Pages = std::vector<std::uint32_t>;

namespace {

// The edit on the checked selection, or the check's refusal before the document is touched.
template <typename Edit>
std::expected<DocInfo, SessionError> on_checked_pages(const Pages& indices, Edit edit) {
  // The list comes back sorted and without repeats, so {3, 1, 3} reaches the edit as {1, 3}, and
  // an empty list is refused. Only the list is looked at: whether the document has such a page is
  // not checked here.
  auto pages = check_page_selection(indices);
  if (!pages) return std::unexpected(std::move(pages.error()));
  // The edit receives a reference to this local list, which stays alive until the edit has
  // returned its result.
  return edit(*pages);
}

}  // namespace

// The index goes to the document layer unchecked, and that layer's answer is what edit_document
// turns into the result. A handle names one state of the document, so after a successful edit the
// old one no longer finds it and callers go on from the returned DocInfo.
std::expected<DocInfo, SessionError> session_move_page(SessionState& state, Handle handle, std::uint32_t index,
                                                       MoveDirection direction) {
  return edit_document(state, handle, [=](DocModel& model) { return doc::doc_move_page(model, index, direction); });
}

// Passes the list on as given, in its order and with its repeats; session_crop_pages_checked
// cleans it first.
std::expected<DocInfo, SessionError> session_crop_pages(SessionState& state, Handle handle, const Pages& indices,
                                                        PageRect rect) {
  // The list is captured by reference to spare a copy, so it has to stay alive and unchanged until
  // edit_document returns.
  return edit_document(state, handle, [&](DocModel& model) { return doc::doc_crop_pages(model, indices, rect); });
}

std::expected<DocInfo, SessionError> session_delete_page(SessionState& state, Handle handle, std::uint32_t index) {
  return edit_document(state, handle, [=](DocModel& model) { return doc::doc_delete_page(model, index); });
}

std::expected<DocInfo, SessionError> session_rotate_page(SessionState& state, Handle handle, std::uint32_t index,
                                                         std::int32_t delta_degrees) {
  return edit_document(state, handle,
                       [=](DocModel& model) { return doc::doc_rotate_page(model, index, delta_degrees); });
}

std::expected<DocInfo, SessionError> session_delete_pages(SessionState& state, Handle handle, const Pages& indices) {
  return edit_document(state, handle, [&](DocModel& model) { return doc::doc_delete_pages(model, indices); });
}

std::expected<DocInfo, SessionError> session_duplicate_pages(SessionState& state, Handle handle,
                                                             const Pages& indices) {
  return edit_document(state, handle, [&](DocModel& model) { return doc::doc_duplicate_pages(model, indices); });
}

std::expected<DocInfo, SessionError> session_rotate_pages(SessionState& state, Handle handle, const Pages& indices,
                                                          std::int32_t delta_degrees) {
  return edit_document(state, handle,
                       [&](DocModel& model) { return doc::doc_rotate_pages(model, indices, delta_degrees); });
}

std::expected<DocInfo, SessionError> session_set_crop_box(SessionState& state, Handle handle, std::uint32_t index,
                                                          PageRect rect) {
  return edit_document(state, handle, [=](DocModel& model) { return doc::doc_set_crop_box(model, index, rect); });
}

// The position of each entry carries the meaning here, so the list must not go through
// on_checked_pages: sorting would turn {2, 0, 1} into {0, 1, 2} and lose the requested order.
std::expected<DocInfo, SessionError> session_reorder_pages(SessionState& state, Handle handle, const Pages& order) {
  return edit_document(state, handle, [&](DocModel& model) { return doc::doc_reorder_pages(model, order); });
}

std::expected<DocInfo, SessionError> session_insert_blank_page(SessionState& state, Handle handle,
                                                               std::uint32_t index, bool after) {
  return edit_document(state, handle,
                       [=](DocModel& model) { return doc::doc_insert_blank_page(model, index, after); });
}

std::expected<DocInfo, SessionError> session_set_properties(SessionState& state, Handle handle,
                                                            const PropertiesChange& change) {
  // A second reading of the clock: the write stamps ModDate itself.
  return edit_document(state, handle, [&](DocModel& model) {
    // The clock is read inside the callback, so the time is that of the edit itself and not of the
    // moment the call began.
    return metadata::doc_change_properties(model, change, static_cast<std::int64_t>(util::unix_now()));
  });
}

std::expected<DocInfo, SessionError> session_crop_pages_checked(SessionState& state, Handle handle,
                                                                const Pages& indices, PageRect rect) {
  return on_checked_pages(indices, [&](const Pages& pages) { return session_crop_pages(state, handle, pages, rect); });
}

std::expected<DocInfo, SessionError> session_delete_pages_checked(SessionState& state, Handle handle,
                                                                  const Pages& indices) {
  return on_checked_pages(indices, [&](const Pages& pages) { return session_delete_pages(state, handle, pages); });
}

// Dropping repeats keeps a page from being listed twice for one turn: {4, 4} with a delta of 90 is
// passed on as {4} with 90.
std::expected<DocInfo, SessionError> session_rotate_pages_checked(SessionState& state, Handle handle,
                                                                  const Pages& indices, std::int32_t delta_degrees) {
  return on_checked_pages(indices,
                          [&](const Pages& pages) { return session_rotate_pages(state, handle, pages, delta_degrees); });
}

// A repeated index does not ask for more copies: {2, 2} is passed on as {2}. The copies are also
// requested in page order, whatever order the selection was made in.
std::expected<DocInfo, SessionError> session_duplicate_pages_checked(SessionState& state, Handle handle,
                                                                     const Pages& indices) {
  return on_checked_pages(indices, [&](const Pages& pages) { return session_duplicate_pages(state, handle, pages); });
}

}  // namespace vellum::session
