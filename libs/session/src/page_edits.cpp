// The page edits, each one closure run through the edit sequence and saved incrementally.

#include <numeric>

#include "vellum/util/dates.hpp"

#include "vellum/doc/page_tree.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::session {

namespace {

// Drops the value of a document-layer result and keeps success or the translated error, so that
// calls with different result types can all end a closure in the same way.
template <typename T>
std::expected<void, SessionError> doc_result(const std::expected<T, doc::DocError>& done) {
  if (!done) return std::unexpected(from_doc_error(done.error()));
  return {};
}

// The operations below all go through here, so the fixed false handed to edit_document holds for
// each of them.
std::expected<DocInfo, SessionError> edit(SessionState& state, Handle handle, const EditClosure& change) {
  return edit_document(state, handle, false, change);
}

}  // namespace

// Moves a page one place by swapping it with its neighbour in a full page order. At either end of
// the document the order stays as it was and is still applied, without an error.
std::expected<DocInfo, SessionError> session_move_page(SessionState& state, Handle handle, std::uint32_t index,
                                                       MoveDirection direction) {
  return edit(state, handle, [=](doc::DocModel& model) -> std::expected<void, SessionError> {
    auto count = doc::doc_page_count(model);
    if (!count) return std::unexpected(from_doc_error(count.error()));
    // Has to come before the swap, which uses index to reach into order. In a document without
    // pages it refuses any index.
    if (index >= *count) return std::unexpected(from_doc_error(doc::DocError::page_out_of_range(index, *count)));
    // With 3 pages, Down takes index 1 to 2 and leaves 2 where it is; the other direction takes 1
    // to 0 and leaves 0, so the unsigned index never wraps.
    std::uint32_t target = direction == MoveDirection::Down ? (index + 1 == *count ? index : index + 1)
                                                            : (index == 0 ? 0 : index - 1);
    // Starts as the identity: with 4 pages, moving page 1 down turns 0, 1, 2, 3 into 0, 2, 1, 3.
    std::vector<std::uint32_t> order(*count);
    std::iota(order.begin(), order.end(), 0u);
    std::swap(order[index], order[target]);
    return doc_result(doc::doc_reorder_pages(model, order));
  });
}

std::expected<DocInfo, SessionError> session_crop_pages(SessionState& state, Handle handle,
                                                        const std::vector<std::uint32_t>& indices, PageRect rect) {
  return edit(state, handle, [&](doc::DocModel& model) -> std::expected<void, SessionError> {
    // The first page that fails ends the closure with its error, when the pages before it in the
    // list have already been changed in the model.
    for (std::uint32_t index : indices)
      if (auto done = doc::doc_crop_page(model, index, rect); !done) return doc_result(done);
    return {};
  });
}

std::expected<DocInfo, SessionError> session_delete_page(SessionState& state, Handle handle, std::uint32_t index) {
  return edit(state, handle, [=](doc::DocModel& model) { return doc_result(doc::doc_delete_page(model, index)); });
}

std::expected<DocInfo, SessionError> session_rotate_page(SessionState& state, Handle handle, std::uint32_t index,
                                                         std::int32_t delta_degrees) {
  return edit(state, handle,
              [=](doc::DocModel& model) { return doc_result(doc::doc_rotate_page(model, index, delta_degrees)); });
}

// Relies on the indices being ascending and without duplicates, since walking the list backwards
// is what keeps the remaining ones valid. For 1 and 3, page 3 goes first and page 1 is still page
// 1.
std::expected<DocInfo, SessionError> session_delete_pages(SessionState& state, Handle handle,
                                                          const std::vector<std::uint32_t>& indices) {
  return edit(state, handle, [&](doc::DocModel& model) -> std::expected<void, SessionError> {
    auto count = doc::doc_page_count(model);
    if (!count) return std::unexpected(from_doc_error(count.error()));
    // Compares the length of the list with the page count before anything is deleted: 3 indices
    // for 3 pages are refused, 2 pass. An empty list passes for a document that has pages, and
    // deletes nothing.
    if (indices.size() >= *count) return std::unexpected(SessionError::doc("a document has to keep at least one page"));
    // From the last to the first, so the earlier indices still name the same pages.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
      if (auto done = doc::doc_delete_page(model, *it); !done) return doc_result(done);
    return {};
  });
}

std::expected<DocInfo, SessionError> session_rotate_pages(SessionState& state, Handle handle,
                                                          const std::vector<std::uint32_t>& indices,
                                                          std::int32_t delta_degrees) {
  return edit(state, handle, [&](doc::DocModel& model) -> std::expected<void, SessionError> {
    // Rotating shifts no page, so the list can be walked in any order. An index listed twice is
    // passed to doc_rotate_page twice.
    for (std::uint32_t index : indices)
      if (auto done = doc::doc_rotate_page(model, index, delta_degrees); !done) return doc_result(done);
    return {};
  });
}

// Expects ascending indices, as the deletion does. For 0 and 2, page 2 is copied first; its copy
// lands behind page 0, whose index therefore still holds.
std::expected<DocInfo, SessionError> session_duplicate_pages(SessionState& state, Handle handle,
                                                             const std::vector<std::uint32_t>& indices) {
  return edit(state, handle, [&](doc::DocModel& model) -> std::expected<void, SessionError> {
    // From the last to the first, so each copy lands beside its page and earlier indices hold.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
      if (auto done = doc::doc_duplicate_page(model, *it); !done) return doc_result(done);
    return {};
  });
}

std::expected<DocInfo, SessionError> session_set_crop_box(SessionState& state, Handle handle, std::uint32_t index,
                                                          PageRect rect) {
  return edit(state, handle, [=](doc::DocModel& model) { return doc_result(doc::doc_set_crop_box(model, index, rect)); });
}

std::expected<DocInfo, SessionError> session_reorder_pages(SessionState& state, Handle handle,
                                                           const std::vector<std::uint32_t>& order) {
  // The order is passed on as given, to the same call that a single move ends in.
  return edit(state, handle, [&](doc::DocModel& model) { return doc_result(doc::doc_reorder_pages(model, order)); });
}

std::expected<DocInfo, SessionError> session_insert_blank_page(SessionState& state, Handle handle,
                                                               std::uint32_t index, bool after) {
  return edit(state, handle,
              [=](doc::DocModel& model) { return doc_result(doc::doc_insert_blank_page(model, index, after)); });
}

std::expected<DocInfo, SessionError> session_set_properties(SessionState& state, Handle handle,
                                                            const PropertiesChange& change) {
  return edit(state, handle, [&](doc::DocModel& model) -> std::expected<void, SessionError> {
    // Read inside the closure, so that the values kept are those of the very model being edited.
    metadata::DocProperties current = metadata::doc_read_properties(model);
    // An absent field keeps the old value, or becomes empty text where there was none. A field
    // given as empty text replaces the old value, so it is the way to clear one.
    auto chosen = [](const std::optional<std::string>& given, const std::optional<std::string>& old) {
      return given ? *given : old.value_or("");
    };
    metadata::PropertiesUpdate update{chosen(change.title, current.title), chosen(change.author, current.author),
                                      chosen(change.subject, current.subject),
                                      chosen(change.keywords, current.keywords)};
    return doc_result(metadata::doc_write_properties(model, update, static_cast<std::int64_t>(util::unix_now())));
  });
}

}  // namespace vellum::session
