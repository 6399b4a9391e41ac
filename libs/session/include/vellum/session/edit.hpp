#pragma once
// The ways into an open document: edit_document, the one way it is changed; read_document and
// snapshot_document, the ways it is read; and undo and redo of whole-file snapshots. Each
// successful edit, undo and redo answers the DocInfo of a new handle; a failed one leaves the
// handle, the working copy, the history and the in-memory model as they were.
//
// A session operation that edits is one call: edit_document with an operation on the entry's
// model, usually a lambda calling one function of the document layer or a feature layer:
//
//   return edit_document(state, handle, [&](doc::DocModel& model) { return doc::doc_rotate_pages(model, pages, delta);
//   });
//
// The operation answers std::expected<Summary, Error>. Error is a SessionError or a lower
// layer's error with a LowerErrorKind (error.hpp), which the sequence lifts into a SessionError
// that keeps it. A Summary other than void comes back beside the DocInfo from
// edit_document_with_summary; edit_document drops it. A file made outside the model (the
// engine's, for instance) goes in through edit_document_bytes, the same sequence without the
// operation and the save.
//
// A read runs under the "docs" lock, so it makes no engine call; work that calls the engine
// takes a snapshot_document first and holds no lock:
//
//   return read_document(state, handle, [&](const doc::DocModel& model) { return doc::doc_read_outline(model); });

#include <concepts>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "vellum/session/state.hpp"

namespace vellum::session {

enum class SaveMode {
  Incremental,  // the base bytes with the changed objects appended
  FullRewrite,  // one new revision; nothing of the earlier revisions stays in the file
};

enum class ModDateStamp {
  Stamp,  // Info's ModDate set to now before the operation runs
  Keep,
};

// Value-initialised: an incremental update with the ModDate stamped, what nearly every edit wants.
struct EditOptions {
  SaveMode save = SaveMode::Incremental;
  ModDateStamp mod_date = ModDateStamp::Stamp;
};

inline constexpr EditOptions kFullRewrite{.save = SaveMode::FullRewrite};

namespace detail {

template <typename T>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <typename Operation>
using EditResultOf = std::remove_cvref_t<std::invoke_result_t<Operation&, doc::DocModel&>>;

}  // namespace detail

// Something edit_document can run: called once with the entry's model, answering a std::expected.
template <typename Operation>
concept EditOperation =
    std::invocable<Operation&, doc::DocModel&> && detail::IsExpected<detail::EditResultOf<Operation>>::value;

template <EditOperation Operation>
using EditSummary = typename detail::EditResultOf<Operation>::value_type;

namespace detail {

using EditStep = std::function<std::expected<void, SessionError>(doc::DocModel&)>;

// The sequence itself. Holds "docs" while it snapshots the working copy, stamps ModDate (unless
// kept), runs step, saves the model as options.save says, replaces the working copy and pushes
// the snapshot ("history" taken inside "docs"); then, with no lock held, commits. A failing step,
// save or write restores the model and answers the error. Errors: UnknownHandle, Io, the step's
// error, Doc for a failed save, and the commit's errors.
std::expected<DocInfo, SessionError> run_edit(SessionState& state, Handle handle, const EditOptions& options,
                                              const EditStep& step);

// run_edit of the operation, its error lifted, its summary (when not void) handed to keep.
template <typename Operation, typename Keep>
std::expected<DocInfo, SessionError> run_operation(SessionState& state, Handle handle, Operation& operation,
                                                   const EditOptions& options, Keep keep) {
  return run_edit(state, handle, options, [&](doc::DocModel& model) -> std::expected<void, SessionError> {
    auto result = std::invoke(operation, model);
    if (!result) return std::unexpected(session::lift_error(std::move(result.error())));
    if constexpr (!std::is_void_v<EditSummary<Operation>>) keep(std::move(*result));
    return {};
  });
}

}  // namespace detail

// Runs the operation through the edit sequence and commits under a new handle. Errors:
// UnknownHandle, Io, the operation's error lifted, Doc for a failed save, and the commit's.
template <EditOperation Operation>
std::expected<DocInfo, SessionError> edit_document(SessionState& state, Handle handle, Operation&& operation,
                                                   const EditOptions& options = {}) {
  return detail::run_operation(state, handle, operation, options, [](auto&&) {});
}

// edit_document for an operation whose summary goes back beside the DocInfo.
template <EditOperation Operation>
requires(!std::is_void_v<EditSummary<Operation>>)
    std::expected<std::pair<DocInfo, EditSummary<Operation>>, SessionError> edit_document_with_summary(
        SessionState& state, Handle handle, Operation&& operation, const EditOptions& options = {}) {
  std::optional<EditSummary<Operation>> summary;
  auto info = detail::run_operation(state, handle, operation, options,
                                    [&](EditSummary<Operation>&& made) { summary.emplace(std::move(made)); });
  if (!info) return std::unexpected(std::move(info.error()));
  return std::pair<DocInfo, EditSummary<Operation>>(std::move(*info), std::move(*summary));
}

// edit_document of one operation of a lower layer on the arguments given, the way the command
// table binds a pure edit of the document layer (edit<&doc::...> in app/commands):
//   edit_with<&doc::doc_rotate_page>(state, handle, index, delta)
// The arguments are handed on as they are (read only) after the model.
template <auto Operation, typename... Args>
std::expected<DocInfo, SessionError> edit_with(SessionState& state, Handle handle, const Args&... args) {
  return edit_document(state, handle, [&](doc::DocModel& model) { return std::invoke(Operation, model, args...); });
}

// The edit sequence for a file made outside the model, as the engine's saved file of a form
// fill: snapshot, the file written over the working copy as it stands (no ModDate, no save of
// the model), undo push, commit. Errors: UnknownHandle, Io, and the commit's errors.
std::expected<DocInfo, SessionError> edit_document_bytes(SessionState& state, Handle handle, Bytes file);

namespace detail {

using ReadStep = std::function<void(const DocEntry&)>;

// Runs read on the entry under handle while "docs" is held. Errors: UnknownHandle.
std::expected<void, SessionError> run_read(SessionState& state, Handle handle, const ReadStep& read);

// A read is handed the entry's model, or the entry itself (the model with its paths and
// protection) when it does not take a model.
template <typename Read>
decltype(auto) read_entry(Read& read, const DocEntry& entry) {
  if constexpr (std::invocable<Read&, const doc::DocModel&>) {
    return std::invoke(read, entry.document);
  } else {
    return std::invoke(read, entry);
  }
}

template <typename Read>
using ReadResultOf = std::remove_cvref_t<decltype(read_entry(std::declval<Read&>(), std::declval<const DocEntry&>()))>;

template <typename Result>
struct ReadAnswer {
  using type = std::expected<Result, SessionError>;
};
template <typename T>
struct ReadAnswer<std::expected<T, SessionError>> {
  using type = std::expected<T, SessionError>;
};

}  // namespace detail

// What read answers, as a std::expected; one it answers already goes back as it is.
template <typename Read>
using ReadAnswer = typename detail::ReadAnswer<detail::ReadResultOf<Read>>::type;

// Runs read on the open document's model (or entry) with "docs" held, and answers its answer.
// read makes no engine call and keeps no reference into the entry. Errors: UnknownHandle, and
// read's own.
template <typename Read>
ReadAnswer<Read> read_document(SessionState& state, Handle handle, Read&& read) {
  if constexpr (std::is_void_v<detail::ReadResultOf<Read>>) {
    return detail::run_read(state, handle, [&](const DocEntry& entry) { detail::read_entry(read, entry); });
  } else {
    std::optional<detail::ReadResultOf<Read>> answer;
    auto found = detail::run_read(state, handle,
                                  [&](const DocEntry& entry) { answer.emplace(detail::read_entry(read, entry)); });
    if (!found) return std::unexpected(std::move(found.error()));
    return std::move(*answer);
  }
}

// An open document as it is now, for work that calls the engine: a copy of its model (sharing
// every object with the entry's, a pointer each) and its working path.
struct DocumentSnapshot {
  doc::DocModel model;
  fs::path working_path;
};

// Errors: UnknownHandle.
std::expected<DocumentSnapshot, SessionError> snapshot_document(SessionState& state, Handle handle);

// Undo: the newest undo snapshot goes back into the working copy, the current file onto redo.
// Errors: UnknownHandle, Doc "nothing to undo", Io (both lists then stay as they were), and the
// commit's errors. Redo is the same with the lists exchanged ("nothing to redo").
std::expected<DocInfo, SessionError> session_undo(SessionState& state, Handle handle);
std::expected<DocInfo, SessionError> session_redo(SessionState& state, Handle handle);

}  // namespace vellum::session
