// The edit sequence and undo and redo.

#include "vellum/session/edit.hpp"

#include "vellum/metadata/info.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/dates.hpp"
#include "vellum/util/fatal.hpp"
#include "commit.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::session {

namespace {

// The model after a failed edit must equal the working copy again, or a later edit would
// commit half of this one. Before the save, base still is that revision; after it, only the
// snapshot is.
void restore_from_base(doc::DocModel& model) { model.document = model.base; }

// The model of a snapshot, read in place. These bytes loaded when they became the working copy;
// failing now means the process is in no state to go on (the lock is poisoned on the way out).
doc::DocModel model_of_snapshot(const Snapshot& snapshot, const char* when) {
  auto loaded = doc::doc_load_shared(snapshot);
  if (!loaded) throw util::FatalInternalError(when);
  return std::move(*loaded);
}

enum class Direction { Undo, Redo };

std::expected<DocInfo, SessionError> swap_snapshot(SessionState& state, Handle handle, Direction direction) {
  const bool undo = direction == Direction::Undo;
  auto lists = [undo](DocHistory& record) {
    return undo ? std::pair<std::deque<Snapshot>*, std::deque<Snapshot>*>(&record.undo, &record.redo)
                : std::pair<std::deque<Snapshot>*, std::deque<Snapshot>*>(&record.redo, &record.undo);
  };
  std::optional<DocEntry> taken;
  std::optional<doc::DocModel> next;
  HistoryChange change;
  change.kind = undo ? HistoryChange::Kind::Undone : HistoryChange::Kind::Redone;
  {
    auto docs = detail::docs_lock(state).lock();
    auto entry = detail::find_doc_entry(*docs, handle);
    if (!entry) return std::unexpected(entry.error());
    const fs::path working_path = (*entry)->working_path;
    const std::string key = history_key(working_path);
    Snapshot snapshot;
    {
      auto histories = detail::history_lock(state).lock();
      auto [from, to] = lists((*histories)[key]);
      if (from->empty()) return std::unexpected(SessionError::doc(undo ? "nothing to undo" : "nothing to redo"));
      snapshot = std::move(from->back());
      from->pop_back();
      // The current file is the model's revision, held in memory: nothing is read back.
      to->push_back((*entry)->document.bytes);
      if (to->size() > kHistoryLimit) {
        change.dropped = std::move(to->front());
        to->pop_front();
      }
    }
    // Undo cuts the working copy back to the revision before an update, redo adds it again.
    if (auto written = write_working_copy(state, **entry, (*entry)->document.bytes, snapshot); !written) {
      auto histories = detail::history_lock(state).lock();
      auto [from, to] = lists((*histories)[key]);
      to->pop_back();
      if (change.dropped) to->push_front(std::move(*change.dropped));
      from->push_back(std::move(snapshot));
      return std::unexpected(written.error());
    }
    // The snapshot's revision is the next model, read in place (lazily, so only what it needs);
    // the entry keeps its own until the commit succeeds.
    next = model_of_snapshot(snapshot, "an open document could not be restored from its history");
    change.taken = std::move(snapshot);
    taken = take_doc_entry(*docs, handle);
  }
  return commit_entry(commit_parts(state), handle, std::move(*taken), std::move(change), std::move(*next));
}

// The new file of an edit, made while "docs" is held; a failure has put the model back already.
// Afterwards the entry's model is the new revision.
using MakeFile = std::function<std::expected<Snapshot, SessionError>(DocEntry&)>;

// The part every edit shares: snapshot, the new file, its write, the undo push, the commit.
std::expected<DocInfo, SessionError> run_sequence(SessionState& state, Handle handle, const MakeFile& make) {
  std::optional<DocEntry> taken;
  HistoryChange pushed;
  {
    auto table = detail::docs_lock(state).lock();
    auto found = detail::find_doc_entry(*table, handle);
    if (!found) return std::unexpected(found.error());
    DocEntry& entry = **found;
    // The working copy's bytes are the model's: the snapshot is taken from memory, shared.
    const Snapshot snapshot = entry.document.bytes;
    doc::DocModel before = entry.document;  // shares every object: a pointer each
    auto file = make(entry);
    if (!file) return std::unexpected(std::move(file.error()));
    // An update appended to the snapshot's bytes leaves them in the working copy as they are:
    // only the update is added.
    if (auto written = write_working_copy(state, entry, snapshot, *file); !written) {
      // After a save the model is the new file, and only the snapshot is the working copy now.
      entry.document = std::move(before);
      return std::unexpected(written.error());
    }
    pushed = push_undo_snapshot(detail::history_lock(state), entry.working_path, snapshot);
    taken = take_doc_entry(*table, handle);
  }
  return commit_entry(commit_parts(state), handle, std::move(*taken), std::move(pushed));
}

}  // namespace

namespace detail {

std::expected<DocInfo, SessionError> run_edit(SessionState& state, Handle handle, const EditOptions& options,
                                              const EditStep& step) {
  return run_sequence(state, handle, [&](DocEntry& entry) -> std::expected<Snapshot, SessionError> {
    if (options.mod_date == ModDateStamp::Stamp)
      metadata::doc_stamp_mod_date(entry.document, static_cast<std::int64_t>(util::unix_now()));
    if (auto changed = step(entry.document); !changed) {
      restore_from_base(entry.document);
      return std::unexpected(std::move(changed.error()));
    }
    // The save leaves the model as the written revision, which the commit takes as it is.
    auto saved = options.save == SaveMode::FullRewrite ? doc::doc_save_full_revision(entry.document)
                                                       : doc::doc_save_incremental_revision(entry.document);
    if (!saved) {
      restore_from_base(entry.document);
      return std::unexpected(from_doc_error(saved.error()));
    }
    return std::move(*saved);
  });
}

}  // namespace detail

std::expected<void, SessionError> detail::run_read(SessionState& state, Handle handle, const ReadStep& read) {
  auto docs = docs_lock(state).lock();
  auto entry = find_doc_entry(*docs, handle);
  if (!entry) return std::unexpected(std::move(entry.error()));
  read(**entry);
  return {};
}

std::expected<DocumentSnapshot, SessionError> snapshot_document(SessionState& state, Handle handle) {
  return read_document(state, handle, [](const DocEntry& entry) {
    return DocumentSnapshot{entry.document, entry.working_path};
  });
}

std::expected<DocInfo, SessionError> edit_document_bytes(SessionState& state, Handle handle, Bytes file) {
  return run_sequence(state, handle, [&](DocEntry& entry) -> std::expected<Snapshot, SessionError> {
    Snapshot made(std::move(file));
    // A file the model did not write is loaded as it is, as a reload would (the commit then
    // tells whether it is one the engine agrees with).
    auto loaded = doc::doc_load_shared(made);
    if (!loaded) return std::unexpected(from_doc_error(loaded.error()));
    entry.document = std::move(*loaded);
    return made;
  });
}

std::expected<DocInfo, SessionError> session_undo(SessionState& state, Handle handle) {
  return swap_snapshot(state, handle, Direction::Undo);
}

std::expected<DocInfo, SessionError> session_redo(SessionState& state, Handle handle) {
  return swap_snapshot(state, handle, Direction::Redo);
}

}  // namespace vellum::session
