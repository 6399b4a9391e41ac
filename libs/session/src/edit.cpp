// The edit sequence and undo and redo.

#include "vellum/session/edit.hpp"

#include "vellum/metadata/info.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/dates.hpp"
#include "vellum/util/fatal.hpp"
#include "commit.hpp"

namespace vellum::session {

namespace {

// The model after a failed edit must equal the working copy again, or a later edit would
// commit half of this one. Before the save, base still is that revision; after it, only the
// snapshot is.
void restore_from_base(doc::DocModel& model) { model.document = model.base; }

void restore_from_snapshot(doc::DocModel& model, const Bytes& snapshot) {
  auto reloaded = doc::doc_load(snapshot);
  // These bytes loaded when they became the working copy; failing now means the process is in
  // no state to go on (the lock is poisoned on the way out).
  if (!reloaded) throw util::FatalInternalError("an open document could not be restored after a failed edit");
  model = std::move(*reloaded);
}

enum class Direction { Undo, Redo };

std::expected<DocInfo, SessionError> swap_snapshot(SessionState& state, Handle handle, Direction direction) {
  const bool undo = direction == Direction::Undo;
  auto lists = [undo](DocHistory& record) {
    return undo ? std::pair<std::deque<Bytes>*, std::deque<Bytes>*>(&record.undo, &record.redo)
                : std::pair<std::deque<Bytes>*, std::deque<Bytes>*>(&record.redo, &record.undo);
  };
  std::optional<DocEntry> taken;
  HistoryChange change;
  change.kind = undo ? HistoryChange::Kind::Undone : HistoryChange::Kind::Redone;
  {
    auto docs = state.docs.lock();
    auto entry = find_doc_entry(*docs, handle);
    if (!entry) return std::unexpected(entry.error());
    const fs::path working_path = (*entry)->working_path;
    const std::string key = history_key(working_path);
    Bytes snapshot;
    {
      auto histories = state.history.lock();
      auto [from, to] = lists((*histories)[key]);
      if (from->empty()) return std::unexpected(SessionError::doc(undo ? "nothing to undo" : "nothing to redo"));
      snapshot = std::move(from->back());
      from->pop_back();
      auto current = state.store->read_file(working_path);
      if (!current) {
        from->push_back(std::move(snapshot));
        return std::unexpected(current.error());
      }
      to->push_back(std::move(*current));
      if (to->size() > kHistoryLimit) {
        change.dropped = std::move(to->front());
        to->pop_front();
      }
    }
    if (auto written = state.store->write_file(working_path, snapshot); !written) {
      auto histories = state.history.lock();
      auto [from, to] = lists((*histories)[key]);
      to->pop_back();
      if (change.dropped) to->push_front(std::move(*change.dropped));
      from->push_back(std::move(snapshot));
      return std::unexpected(written.error());
    }
    change.taken = std::move(snapshot);
    taken = take_doc_entry(*docs, handle);
  }
  return commit_entry(*state.engine, state.docs, state.history, *state.store, handle, std::move(*taken),
                      std::move(change));
}

// The new file of an edit, made while "docs" is held; a failure has put the model back already.
using MakeFile = std::function<std::expected<Bytes, SessionError>(DocEntry&)>;

// The part every edit shares: snapshot, the new file, its write, the undo push, the commit.
std::expected<DocInfo, SessionError> run_sequence(SessionState& state, Handle handle, const MakeFile& make) {
  std::optional<DocEntry> taken;
  HistoryChange pushed;
  {
    auto table = state.docs.lock();
    auto found = find_doc_entry(*table, handle);
    if (!found) return std::unexpected(found.error());
    DocEntry& entry = **found;
    auto snapshot = state.store->read_file(entry.working_path);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto file = make(entry);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto written = state.store->write_file(entry.working_path, *file); !written) {
      // After a save the model's base is the new file, and only the snapshot is the working copy
      // now (for a file made outside the model the reload is merely redundant).
      restore_from_snapshot(entry.document, *snapshot);
      return std::unexpected(written.error());
    }
    pushed = push_undo_snapshot(state.history, entry.working_path, std::move(*snapshot));
    taken = take_doc_entry(*table, handle);
  }
  return commit_entry(*state.engine, state.docs, state.history, *state.store, handle, std::move(*taken),
                      std::move(pushed));
}

}  // namespace

namespace detail {

std::expected<DocInfo, SessionError> run_edit(SessionState& state, Handle handle, const EditOptions& options,
                                              const EditStep& step) {
  return run_sequence(state, handle, [&](DocEntry& entry) -> std::expected<Bytes, SessionError> {
    if (options.mod_date == ModDateStamp::Stamp)
      metadata::doc_stamp_mod_date(entry.document, static_cast<std::int64_t>(util::unix_now()));
    if (auto changed = step(entry.document); !changed) {
      restore_from_base(entry.document);
      return std::unexpected(std::move(changed.error()));
    }
    auto saved = options.save == SaveMode::FullRewrite ? doc::doc_save_full(entry.document)
                                                       : doc::doc_save_incremental(entry.document);
    if (!saved) {
      restore_from_base(entry.document);
      return std::unexpected(from_doc_error(saved.error()));
    }
    return std::move(*saved);
  });
}

}  // namespace detail

std::expected<DocInfo, SessionError> edit_document_bytes(SessionState& state, Handle handle, Bytes file) {
  return run_sequence(state, handle, [&](DocEntry&) -> std::expected<Bytes, SessionError> { return std::move(file); });
}

std::expected<DocInfo, SessionError> session_undo(SessionState& state, Handle handle) {
  return swap_snapshot(state, handle, Direction::Undo);
}

std::expected<DocInfo, SessionError> session_redo(SessionState& state, Handle handle) {
  return swap_snapshot(state, handle, Direction::Redo);
}

}  // namespace vellum::session
