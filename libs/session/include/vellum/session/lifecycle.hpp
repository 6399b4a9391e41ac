#pragma once
// The life of a document in the session: open into a private working copy, the DocInfo answer,
// the commit that every change, undo and redo ends with (a fresh engine handle), the undo push,
// save, save as and close.
//
// Locks: open holds "docs" only to file the entry; the commit takes the entry out of the table,
// works on it without any lock and files it again; save and save as write the user's file
// without any lock. No engine call is made while "docs" or "history" is held.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "vellum/session/state.hpp"

namespace vellum::session {

// What a change did to a history, so a failed commit can put it back.
struct HistoryChange {
  enum class Kind {
    Pushed,  // an edit: its snapshot appended to undo (dropped: the oldest it pushed out), redo cleared
    Undone,  // an undo: taken off undo, the current bytes appended to redo (dropped: redo's oldest)
    Redone,  // a redo: taken off redo, the current bytes appended to undo (dropped: undo's oldest)
  };
  Kind kind = Kind::Pushed;
  std::optional<Snapshot> dropped;
  std::deque<Snapshot> cleared_redo;  // Pushed
  Snapshot taken;                     // Undone, Redone: the snapshot now in the working copy
};

// Appends snapshot to the undo list of the working copy (at most 20 kept, the oldest dropped)
// and empties its redo list. Takes "history"; callers may hold "docs". Never fails.
HistoryChange push_undo_snapshot(HistoryLock& history, const fs::path& working_path, Snapshot snapshot);

// Opens a file without entering it in the table: a new working copy (mode 0600, in the private
// folder), the engine document and the model. A protected file (its trailer names Encrypt) is
// decrypted into the working copy and its protection kept in the entry (read from the file
// before anything is copied, so the working copy is written once and the engine opens only the
// plain side, and a refusal makes nothing): without a password
// the empty one is tried (the files every viewer opens directly), and PasswordRequired answered
// when it fails; a password that does not open it answers Doc "that password didn't open the
// document". A file whose page tree and engine count its pages differently is
// refused (Doc "this file is damaged: ..."), so that every later operation agrees on one page
// count. On failure nothing created is left (working copy removed, engine document released).
// Errors: Io (also a device, pipe or socket, and a file over kMaxDocumentBytes), PasswordRequired,
// Doc, Engine.
std::expected<std::pair<Handle, DocEntry>, SessionError> session_open_entry(const fs::path& path,
                                                                            const engine::PdfEngine& engine,
                                                                            WorkingCopies& working_copies,
                                                                            const std::optional<std::string>& password);

// session_open_entry, then the entry filed under its handle and its DocInfo.
std::expected<DocInfo, SessionError> session_open(SessionState& state, const fs::path& path,
                                                  const std::optional<std::string>& password = std::nullopt);

// session_open without a password of a file this session has just written whole, from the
// bytes it wrote, without reading the file back: the same document, working copy and answer.
// A file it sealed under a protected document's handler is opened from its plain bytes with
// that protection (the handler and the sealed file as written), as if opened with its password.
std::expected<DocInfo, SessionError> session_open_written(
    SessionState& state, const fs::path& path, pdf::FileBytes bytes,
    std::optional<crypt::SavedProtection> protection = std::nullopt);

// The DocInfo of a handle: file path and dirty flag from the table (empty and false without an
// entry), page count and sizes from the engine (Engine errors), can-undo and can-redo from the
// history of the given working path.
std::expected<DocInfo, SessionError> session_doc_info(const engine::PdfEngine& engine, DocsLock& docs,
                                                      HistoryLock& history, const fs::path& working_path,
                                                      Handle handle);

// The commit: loads the working copy anew into a model and the engine under a new handle, files
// the entry (dirty) under it, then releases the old handle and answers the new DocInfo. A
// change after which the page tree and the engine count the pages differently fails the commit
// (Doc "the change was not made: ..."), so no later edit lands on another page than shown. On
// failure the working copy gets its pre-change bytes back, the history is put back as it was
// (by change), the entry's model is reloaded from those bytes when it held the change, and the
// entry stays under the old handle; the error is answered. A handle with no entry (the document
// was closed meanwhile) answers UnknownHandle. Errors: Io, Doc, Engine, UnknownHandle.
std::expected<DocInfo, SessionError> session_reload(const engine::PdfEngine& engine, DocsLock& docs,
                                                    HistoryLock& history, FileStore& store, Handle handle,
                                                    const fs::path& working_path, HistoryChange change);

// Writes the working copy onto target through store.write_user_file (keep_folder: the private
// folder for the old bytes of an in-place rewrite): for a protected document in one attempt,
// sealed by crypt::seal_for_save (the protected file it last opened or wrote with an update of
// the working copy's changes appended, so its earlier revisions and their signatures stay as
// they are, or the whole file under its handler), else copied with copy_file_with_retry (with
// copier, when given). Answers what the protection's sealed file is once written (nothing for
// an unprotected document), for the entry to keep. Errors: Io, or a protection error (Doc).
std::expected<std::optional<crypt::SealedFile>, SessionError> write_document_file(
    FileStore& store, const fs::path& keep_folder, const fs::path& working_path, const fs::path& target,
    const std::optional<crypt::SavedProtection>& protection, const FileCopier& copier = {});

// Writes the working copy onto the user's file and clears the dirty flag; the handle stays.
// Errors: UnknownHandle, Io, Engine (for the DocInfo).
std::expected<DocInfo, SessionError> session_save(SessionState& state, Handle handle);
// As save, onto new_path, which becomes the document's file path.
std::expected<DocInfo, SessionError> session_save_as(SessionState& state, Handle handle, const fs::path& new_path);

// Releases the engine document, deletes the working copy (unless it is the user's file) and
// drops the history. Closing an unknown handle is a success.
void session_close(SessionState& state, Handle handle);

// True when an open document has changes that are not saved.
bool session_has_dirty_documents(SessionState& state);
// Closes every open document (session_close of each handle), at exit and before a restart.
void session_close_all(SessionState& state);

}  // namespace vellum::session
