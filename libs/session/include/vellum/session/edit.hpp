#pragma once
// The one edit sequence every editing command runs through, the page and property edits built
// on it, and undo and redo of whole-file snapshots. Each successful edit, undo and redo answers
// the DocInfo of a new handle; a failed one leaves the handle, the working copy, the history and
// the in-memory model as they were.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::session {

// Changes the entry's model, or answers its error already converted.
using EditClosure = std::function<std::expected<void, SessionError>(doc::DocModel&)>;

// Holds "docs" while it snapshots the working copy, stamps ModDate, runs change, saves the model
// (full rewrite when full_rewrite, else an incremental update), replaces the working copy and
// pushes the snapshot; then commits. Errors: UnknownHandle, Io, the closure's error, Doc for a
// failed save, and the commit's errors.
std::expected<DocInfo, SessionError> edit_document(const engine::PdfEngine& engine, DocsLock& docs,
                                                   HistoryLock& history, FileStore& store, Handle handle,
                                                   bool full_rewrite, const EditClosure& change);
std::expected<DocInfo, SessionError> edit_document(SessionState& state, Handle handle, bool full_rewrite,
                                                   const EditClosure& change);

// edit_document for a change that hands back a summary beside the DocInfo.
template <typename Summary, typename Change>
std::expected<std::pair<DocInfo, Summary>, SessionError> edit_document_with_summary(SessionState& state, Handle handle,
                                                                                   bool full_rewrite, Change&& change) {
  std::optional<Summary> summary;
  auto info = edit_document(state, handle, full_rewrite,
                            [&](doc::DocModel& model) -> std::expected<void, SessionError> {
                              auto made = change(model);
                              if (!made) return std::unexpected(std::move(made.error()));
                              summary = std::move(*made);
                              return {};
                            });
  if (!info) return std::unexpected(std::move(info.error()));
  return std::pair<DocInfo, Summary>(std::move(*info), std::move(*summary));
}

// Undo: the newest undo snapshot goes back into the working copy, the current file onto redo.
// Errors: UnknownHandle, Doc "nothing to undo", Io (both lists then stay as they were), and the
// commit's errors. Redo is the same with the lists exchanged ("nothing to redo").
std::expected<DocInfo, SessionError> session_undo(SessionState& state, Handle handle);
std::expected<DocInfo, SessionError> session_redo(SessionState& state, Handle handle);

// --- page and property edits -----------------------------------------------------------------

enum class MoveDirection { Up, Down };

using PageRect = util::Rect;  // [x0, y0, x1, y1] in points

// Each answers what edit_document answers; document-layer errors are Doc with their text.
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
struct PropertiesChange {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
};
std::expected<DocInfo, SessionError> session_set_properties(SessionState& state, Handle handle,
                                                            const PropertiesChange& change);

}  // namespace vellum::session
