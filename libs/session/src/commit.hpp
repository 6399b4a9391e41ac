#pragma once
// The commit for sequences that take the entry out of the table themselves, in the same hold
// of "docs" that made the change, so no other operation can reach the document between the
// change and its commit.

#include "vellum/session/lifecycle.hpp"

namespace vellum::session {

// Takes the entry under handle out of a locked table; nothing when there is none.
std::optional<DocEntry> take_doc_entry(DocTable& docs, Handle handle);

// Where a commit's model comes from.
enum class CommitModel {
  Adopted,  // the entry's model already is the revision in the working copy (an edit's save)
  Given,    // the revision's model is handed to the commit (a snapshot's, for undo and redo)
  Reread,   // the working copy is read and loaded anew
};

// session_reload for an entry already out of the table; the engine opens the model's bytes,
// shared with it. A given model (undo, redo) becomes the entry's only when the commit succeeds.
std::expected<DocInfo, SessionError> commit_entry(const engine::PdfEngine& engine, DocsLock& docs,
                                                  HistoryLock& history, FileStore& store, Handle handle,
                                                  DocEntry entry, HistoryChange change,
                                                  CommitModel source = CommitModel::Adopted);
std::expected<DocInfo, SessionError> commit_entry(const engine::PdfEngine& engine, DocsLock& docs,
                                                  HistoryLock& history, FileStore& store, Handle handle,
                                                  DocEntry entry, HistoryChange change, doc::DocModel next);

}  // namespace vellum::session
