#pragma once
// The commit for sequences that take the entry out of the table themselves, in the same hold
// of "docs" that made the change, so no other operation can reach the document between the
// change and its commit.

#include "vellum/session/lifecycle.hpp"

namespace vellum::session {

// Takes the entry under handle out of a locked table; nothing when there is none.
std::optional<DocEntry> take_doc_entry(DocTable& docs, Handle handle);

// session_reload for an entry already out of the table.
std::expected<DocInfo, SessionError> commit_entry(const engine::PdfEngine& engine, DocsLock& docs,
                                                  HistoryLock& history, FileStore& store, Handle handle,
                                                  DocEntry entry, HistoryChange change);

}  // namespace vellum::session
