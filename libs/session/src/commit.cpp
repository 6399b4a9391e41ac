// The commit under a new handle: the engine opens the new revision, and the entry is filed
// under the new handle, or put back as it was with the working copy and the history.

#include "commit.hpp"

#include "engine_open.hpp"
#include "vellum/doc/page_tree.hpp"

namespace vellum::session {

namespace {

std::deque<Snapshot>& appended_list(DocHistory& history, HistoryChange::Kind kind) {
  return kind == HistoryChange::Kind::Undone ? history.redo : history.undo;
}

// After a failed commit: the working copy (which holds now) gets its pre-change bytes back and
// the history is put back as it was. When the bytes cannot be written back, both stay as the
// change left them, which is consistent too. Answers the pre-change bytes when they were
// restored.
std::optional<Snapshot> roll_back_change(HistoryLock& history, FileStore& store, const fs::path& working_path,
                                         HistoryChange& change, const Snapshot& now, std::uint64_t mapped_length) {
  auto histories = history.lock();
  auto found = histories->find(history_key(working_path));
  if (found == histories->end()) return std::nullopt;
  DocHistory& record = found->second;
  std::deque<Snapshot>& appended = appended_list(record, change.kind);
  if (appended.empty() || !write_revision(store, working_path, now, appended.back(), mapped_length))
    return std::nullopt;
  Snapshot previous = std::move(appended.back());
  appended.pop_back();
  if (change.dropped) appended.push_front(std::move(*change.dropped));
  switch (change.kind) {
    case HistoryChange::Kind::Pushed: record.redo = std::move(change.cleared_redo); break;
    case HistoryChange::Kind::Undone: record.undo.push_back(std::move(change.taken)); break;
    case HistoryChange::Kind::Redone: record.redo.push_back(std::move(change.taken)); break;
  }
  return previous;
}

}  // namespace

std::optional<DocEntry> take_doc_entry(DocTable& docs, Handle handle) {
  auto it = docs.find(handle);
  if (it == docs.end()) return std::nullopt;
  // A working copy that could not be made leaves nothing to remove; its error is answered by
  // what needs the copy.
  static_cast<void>(settle_working_copy(it->second));
  std::optional<DocEntry> entry(std::move(it->second));
  docs.erase(it);
  return entry;
}

namespace {

std::expected<DocInfo, SessionError> commit(const CommitParts& parts, Handle handle, DocEntry entry,
                                            HistoryChange change, CommitModel source,
                                            std::optional<doc::DocModel> next) {
  const engine::PdfEngine& engine = parts.engine;
  DocsLock& docs = parts.docs;
  HistoryLock& history = parts.history;
  FileStore& store = parts.store;
  // The old engine document stays open until the new one is filed, so a failure can put
  // everything back under the old handle.
  const fs::path working_path = entry.working_path;
  // What the working copy holds now, which a rollback writes back from.
  Snapshot in_working_copy = source == CommitModel::Given     ? next->bytes
                             : source == CommitModel::Adopted ? entry.document.bytes
                                                              : Snapshot();
  auto fail = [&](SessionError error) -> std::expected<DocInfo, SessionError> {
    if (auto previous = roll_back_change(history, store, working_path, change, in_working_copy, entry.mapped_length);
        previous && change.kind == HistoryChange::Kind::Pushed) {
      // An edit's model holds the change; undo and redo never touched theirs. These bytes
      // loaded before, so only a lack of memory can make this fail.
      if (auto model = doc::doc_load_shared(*previous)) entry.document = std::move(*model);
    }
    auto table = docs.lock();
    table->insert_or_assign(handle, std::move(entry));
    return std::unexpected(std::move(error));
  };

  doc::DocModel model;
  if (source == CommitModel::Reread) {
    auto bytes = store.read_file(working_path);
    if (!bytes) return fail(bytes.error());
    in_working_copy = pdf::FileBytes(std::move(*bytes));
    auto loaded = doc::doc_load_shared(in_working_copy);
    if (!loaded) return fail(from_doc_error(loaded.error()));
    model = std::move(*loaded);
  } else if (source == CommitModel::Given) {
    model = std::move(*next);
  } else {
    // The entry's model already is the revision in the working copy; the engine shares its bytes.
    model = entry.document;
  }
  const pdf::FileBytes bytes = model.bytes;
  // The old document goes once the new one is filed; until then it need not hold what the
  // engine parsed measuring it, which would double the engine's part of the peak. It shows the
  // same after the refresh (the session never writes into an open engine document), so a
  // rollback keeps it as it is; a refresh that fails leaves it untouched.
  auto gate = std::make_shared<DecodingGate>(model.document);
  auto engine_side = open_in_engine(
      engine,
      [&engine, bytes, handle] {
        static_cast<void>(engine.refresh_document(handle));
        return open_shared_file_bytes(engine, bytes);
      },
      gate);
  // Worked out while the engine reads the new revision.
  const std::vector<std::optional<util::PageFrame>> frames = doc::shown_page_frames(model);
  EngineOpened opened = engine_side.get();
  if (!opened.handle) return fail(from_engine_error(opened.handle.error()));
  auto pages = agreed_pages(engine, opened, frames, PageCheck::Commit);
  if (!pages) {
    engine.release_document(*opened.handle);
    return fail(pages.error());
  }

  entry.document = std::move(model);
  entry.gate = std::move(gate);
  entry.is_dirty = !entry.saved.is(entry.document.bytes);
  DocInfo info = doc_info_of(history, entry, *opened.handle, std::move(*pages));
  {
    auto table = docs.lock();
    table->insert_or_assign(*opened.handle, std::move(entry));
  }
  engine.release_document(handle);
  return info;
}

}  // namespace

std::expected<DocInfo, SessionError> commit_entry(const CommitParts& parts, Handle handle, DocEntry entry,
                                                  HistoryChange change, CommitModel source) {
  return commit(parts, handle, std::move(entry), std::move(change), source, std::nullopt);
}

std::expected<DocInfo, SessionError> commit_entry(const CommitParts& parts, Handle handle, DocEntry entry,
                                                  HistoryChange change, doc::DocModel next) {
  return commit(parts, handle, std::move(entry), std::move(change), CommitModel::Given, std::move(next));
}

}  // namespace vellum::session
