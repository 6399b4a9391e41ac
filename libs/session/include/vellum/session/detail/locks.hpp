#pragma once
// The session's lock table, for the core's own sources (state, lifecycle, the edit sequence,
// undo) and for tests that watch it. Feature code reaches a document only through
// read_document, snapshot_document and edit_document (edit.hpp); scripts/check-layers holds
// that rule.

#include <expected>

#include "vellum/session/error.hpp"
#include "vellum/session/state.hpp"

namespace vellum::session::detail {

struct LockTable {
  static DocsLock& docs(SessionState& state) { return state.docs_; }
  static HistoryLock& history(SessionState& state) { return state.history_; }
};

inline DocsLock& docs_lock(SessionState& state) { return LockTable::docs(state); }
inline HistoryLock& history_lock(SessionState& state) { return LockTable::history(state); }

// The entry under handle in a locked table, or UnknownHandle(handle); its working copy whole
// first (DocEntry::copying), or the Io error of one that could not be made.
std::expected<DocEntry*, SessionError> find_doc_entry(DocTable& docs, Handle handle);

}  // namespace vellum::session::detail
