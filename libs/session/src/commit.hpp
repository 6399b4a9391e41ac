#pragma once
// The commit for sequences that take the entry out of the table themselves, in the same hold
// of "docs" that made the change, so no other operation can reach the document between the
// change and its commit.

#include "vellum/session/detail/locks.hpp"
#include "vellum/session/lifecycle.hpp"

namespace vellum::session {

// Takes the entry under handle out of a locked table, its working copy whole first (the
// entry settled as settle_working_copy does); nothing when there is none.
std::optional<DocEntry> take_doc_entry(DocTable& docs, Handle handle);

// Waits for the entry's working copy when it is still being made and takes where it ended up
// (DocEntry::copying). Io when none could be made, answered again at every later call.
std::expected<void, SessionError> settle_working_copy(DocEntry& entry);

// Writes the revision next into the working copy, which holds the revision now, through
// store.write_file_extending: in place where one begins with the other (an update added, or an
// earlier revision cut back to, never shorter than mapped_length), else whole.
std::expected<void, SessionError> write_revision(FileStore& store, const fs::path& working_path, const Snapshot& now,
                                                 const Snapshot& next, std::uint64_t mapped_length);

// write_revision for an entry whose working copy holds now; where its folder has no room for
// next, the working copy moves to the disk (WorkingCopies::spill_path) and is written whole
// there, the entry's working path and its history's key changed with it. Called with "docs"
// held; takes "history". Errors: Io.
std::expected<void, SessionError> write_working_copy(SessionState& state, DocEntry& entry, const Snapshot& now,
                                                     const Snapshot& next);

// Where a commit's model comes from.
enum class CommitModel {
  Adopted,  // the entry's model already is the revision in the working copy (an edit's save)
  Given,    // the revision's model is handed to the commit (a snapshot's, for undo and redo)
  Reread,   // the working copy is read and loaded anew
};

// What a commit works with: the engine that opens the new revision, the session's two locks
// and its file store.
struct CommitParts {
  const engine::PdfEngine& engine;
  DocsLock& docs;
  HistoryLock& history;
  FileStore& store;
};

inline CommitParts commit_parts(SessionState& state) {
  return {*state.engine, detail::docs_lock(state), detail::history_lock(state), *state.store};
}

// session_reload for an entry already out of the table; the engine opens the model's bytes,
// shared with it. A given model (undo, redo) becomes the entry's only when the commit succeeds.
std::expected<DocInfo, SessionError> commit_entry(const CommitParts& parts, Handle handle, DocEntry entry,
                                                  HistoryChange change, CommitModel source = CommitModel::Adopted);
std::expected<DocInfo, SessionError> commit_entry(const CommitParts& parts, Handle handle, DocEntry entry,
                                                  HistoryChange change, doc::DocModel next);

}  // namespace vellum::session
