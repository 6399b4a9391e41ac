// Open, document info, the undo push, save, save as and close; the commit under a new handle is
// commit.cpp.

#include "vellum/session/lifecycle.hpp"

#include <malloc.h>

#include <algorithm>
#include <future>

#include "commit.hpp"
#include "engine_open.hpp"
#include "vellum/session/detail/locks.hpp"
#include "page_agreement.hpp"
#include "repair.hpp"
#include "vellum/session/page_gate.hpp"
#include "vellum/session/protected_files.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/reader.hpp"
#include "working_file.hpp"

namespace vellum::session {

namespace {

// Removes what a failed open made.
struct OpenCleanup {
  const engine::PdfEngine& engine;
  const fs::path* working_path;  // the open's, which changes when the working copy moves
  std::optional<Handle> handle;
  std::optional<std::future<EngineOpened>>* engine_side = nullptr;  // an engine open not yet waited for
  std::shared_ptr<CopyInProgress>* copying = nullptr;               // a working copy still being made
  bool armed = false;
  ~OpenCleanup() {
    if (!armed) return;
    if (engine_side && *engine_side && (*engine_side)->valid()) {
      const EngineOpened opened = (*engine_side)->get();
      if (opened.handle) engine.release_document(*opened.handle);
    }
    if (handle) engine.release_document(*handle);
    fs::path made = *working_path;
    if (copying && *copying) {
      (*copying)->stop();
      if (const auto& copy = (*copying)->wait(); copy) made = copy->path;
    }
    std::error_code ignored;
    fs::remove(made, ignored);
  }
};

}  // namespace

namespace {

// Whether whole begins with the bytes of start: the same memory (an update appended in place)
// or the same bytes.
bool begins_with(const Snapshot& whole, const Snapshot& start) {
  if (whole.size() < start.size()) return false;
  return whole.data() == start.data() || std::equal(start.begin(), start.end(), whole.begin());
}

}  // namespace

std::expected<void, SessionError> write_revision(FileStore& store, const fs::path& working_path, const Snapshot& now,
                                                 const Snapshot& next, std::uint64_t mapped_length) {
  std::size_t unchanged = 0;
  if (begins_with(next, now))
    unchanged = now.size();
  else if (next.size() >= mapped_length && begins_with(now, next))
    unchanged = next.size();
  return store.write_file_extending(working_path, next, unchanged);
}

std::expected<void, SessionError> write_working_copy(SessionState& state, DocEntry& entry, const Snapshot& now,
                                                     const Snapshot& next) {
  auto written = write_revision(*state.store, entry.working_path, now, next, entry.mapped_length);
  if (written || !is_out_of_room(written.error())) return written;
  // The runtime folder is full: the working copy moves to the disk, written whole, and its
  // history goes with it. The old copy's room comes back once nothing maps it.
  auto moved = state.working_copies.spill_path(entry.working_path);
  if (!moved || !*moved || !state.store->write_file(**moved, next)) return written;
  state.store->remove_file(entry.working_path);
  {
    auto histories = detail::history_lock(state).lock();
    auto node = histories->extract(history_key(entry.working_path));
    if (!node.empty()) {
      node.key() = history_key(**moved);
      histories->insert(std::move(node));
    }
  }
  entry.working_path = std::move(**moved);
  entry.mapped_length = 0;  // nothing maps the new file
  return {};
}

HistoryChange push_undo_snapshot(HistoryLock& history, const fs::path& working_path, Snapshot snapshot) {
  HistoryChange change;
  change.kind = HistoryChange::Kind::Pushed;
  auto histories = history.lock();
  DocHistory& record = (*histories)[history_key(working_path)];
  record.undo.push_back(std::move(snapshot));
  if (record.undo.size() > kHistoryLimit) {
    change.dropped = std::move(record.undo.front());
    record.undo.pop_front();
  }
  change.cleared_redo = std::move(record.redo);
  record.redo.clear();
  return change;
}

namespace {

// A damaged file's working copy made again (repair.hpp) and opened in the engine, with the pages
// the engine and the new model agree on.
struct RepairedOpen {
  Handle handle = 0;
  doc::DocModel model;
  std::vector<PageSizeDto> pages;
};

// The first way of reading the file again whose pages the engine finds alike: the model's tree
// rebuilt (where the model's walk left pages out), then what the engine itself read. Each is
// written to the working copy and opened in the engine; one that does not agree is let go.
// Nothing when none agrees, the working copy holding original again.
std::optional<RepairedOpen> repaired_open(const engine::PdfEngine& engine, Handle engine_document,
                                          const doc::DocModel* model, bool tree_skipped, const fs::path& working_path,
                                          const pdf::FileBytes& original) {
  auto replace_working_copy = [&working_path](const pdf::FileBytes& bytes) {
    std::error_code ignored;
    fs::remove(working_path, ignored);
    return create_private_file(working_path, bytes.span()).has_value();
  };
  bool replaced = false;
  std::vector<RepairSource> sources;
  if (model && tree_skipped) sources.push_back(RepairSource::Model);
  sources.push_back(RepairSource::Renderer);
  for (RepairSource source : sources) {
    auto again = repaired_model(engine, engine_document, model, source);
    // A read that keeps no page repairs nothing: the file the renderer finds pages in is refused.
    if (!again || doc::doc_page_list(*again).empty()) continue;
    const pdf::FileBytes bytes = again->bytes;
    replaced = true;
    if (!replace_working_copy(bytes)) continue;
    EngineOpened opened;
    opened.handle = open_shared_file_bytes(engine, bytes);
    if (!opened.handle) continue;
    opened.count = engine.page_count(*opened.handle);
    const std::vector<std::optional<util::PageFrame>> frames = doc::shown_page_frames(*again);
    auto pages = agreed_pages(engine, opened, frames, PageCheck::Open);
    if (!pages) {
      engine.release_document(*opened.handle);
      continue;
    }
    return RepairedOpen{*opened.handle, std::move(*again), std::move(*pages)};
  }
  if (replaced) replace_working_copy(original);
  return std::nullopt;
}

struct OpenedEntry {
  Handle handle = 0;
  DocEntry entry;
  std::vector<PageSizeDto> pages;  // as shown
  bool repaired = false;           // the working copy is the file read again (repair.hpp)
};

// The working copy's model: the copy read lazily, in place. The read becomes the model's
// document; only its base is a copy (a long file's table is copied once, not twice).
std::expected<doc::DocModel, SessionError> model_of(const pdf::FileBytes& bytes,
                                                    std::expected<pdf::Document, pdf::PdfError>&& read) {
  if (!read) return std::unexpected(from_doc_error(doc::DocError::load(read.error())));
  return doc::DocModel{*read, std::move(*read), bytes};
}

// The working copy of path: a copy the kernel makes, read in place (opening costs what the reply
// needs), made beside the open where the file can be held meanwhile (working_file.hpp), or bytes
// already in memory that path was just given.
std::expected<WorkingBytes, SessionError> make_working_copy(const fs::path& path, const fs::path& working_path,
                                                            const std::optional<pdf::FileBytes>& known,
                                                            WorkingCopies& working_copies) {
  if (!known) {
    return open_working_bytes(path, working_path, [&working_copies](const fs::path& at) -> std::optional<fs::path> {
      auto moved = working_copies.spill_path(at);
      if (!moved || !*moved) return std::nullopt;
      return std::move(**moved);
    });
  }
  if (auto created = create_private_file(working_path, *known); !created) return std::unexpected(created.error());
  return WorkingBytes{*known, nullptr};
}

std::expected<OpenedEntry, SessionError> open_entry(
    const fs::path& path, const engine::PdfEngine& engine, WorkingCopies& working_copies,
    const std::optional<std::string>& password, const std::optional<pdf::FileBytes>& known = std::nullopt,
    std::optional<crypt::SavedProtection> known_protection = std::nullopt) {
  auto working_path = working_copies.next_path(path);
  if (!working_path) return std::unexpected(working_path.error());
  // Taken before the copy: a file replaced meanwhile is told at the save, never missed.
  std::optional<FileStamp> stamp = stamp_of(path);
  // A protected file is unlocked from the user's file before anything is copied: its working
  // copy is written once, as the plain side, and the engine opens only that. A refusal (no
  // password, a wrong one) leaves nothing made.
  std::optional<pdf::FileBytes> plain = known;
  if (!known) {
    auto unlocked = unlock_protected_source(path, password);
    if (!unlocked) return std::unexpected(unlocked.error());
    if (*unlocked) {
      plain = pdf::FileBytes(std::move((*unlocked)->first));
      known_protection = std::move((*unlocked)->second);
    }
  }
  // A working copy the runtime folder has no room for goes to the disk.
  auto spill = [&]() {
    auto moved = working_copies.spill_path(*working_path);
    if (!moved || !*moved) return false;
    *working_path = std::move(**moved);
    return true;
  };
  const std::uint64_t size = plain ? plain->size() : stamp ? stamp->size : 0;
  if (!working_copies.has_room_for(size)) spill();
  auto made = make_working_copy(path, *working_path, plain, working_copies);
  if (!made && is_out_of_room(made.error()) && spill())
    made = make_working_copy(path, *working_path, plain, working_copies);
  if (!made) return std::unexpected(made.error());
  std::expected<pdf::FileBytes, SessionError> bytes = std::move(made->bytes);
  // A working copy made beside: the engine and the model read the bytes, which show the user's
  // file held unchanged until the copy takes its place. It is waited for before anything
  // replaces the working copy, and by whatever reaches the entry once it is filed.
  std::shared_ptr<CopyInProgress> copying = std::move(made->copying);
  auto finish_copy = [&] {
    if (!copying) return;
    if (const auto& copy = copying->wait(); copy) *working_path = copy->path;
    copying.reset();
  };
  // Read when the engine starts, which is after any move to the disk.
  auto open_working_copy = [&engine, &working_path] { return engine.open_path(*working_path); };
  auto open_held = [&engine, held = *bytes] { return open_shared_file_bytes(engine, held); };
  // The engine starts on the working copy at once and reads while the model is read. A protected
  // file that the look at its end missed has its working copy made its plain side once the read
  // finds the protection, and the engine starts again on that, with a gate of its own.
  auto gate = std::make_shared<DecodingGate>(*bytes);
  std::optional<std::future<EngineOpened>> engine_side =
      copying ? open_in_engine(engine, open_held, gate, FirstShown::FirstPage)
              : open_in_engine(engine, open_working_copy, gate, FirstShown::FirstPage);
  OpenCleanup cleanup{engine, &*working_path, std::nullopt, &engine_side, &copying};
  cleanup.armed = true;
  pdf::LazyRead pending(*bytes);
  std::optional<crypt::SavedProtection> protection = std::move(known_protection);
  std::optional<std::expected<doc::DocModel, SessionError>> model;  // set by take_read
  std::vector<std::optional<util::PageFrame>> frames;
  pdf::PageTreeSkips skips;  // what the model's walk of the page tree left out
  // The model and its frames from a read of the working copy; a protected file's plain side
  // becomes the working copy first.
  auto take_read = [&](std::expected<pdf::Document, pdf::PdfError> read) -> std::expected<void, SessionError> {
    // Known bytes with a protection are the plain side of a file this session just sealed, or
    // of one unlocked before its copy; a protection that look missed is found here.
    if (!protection && is_protected_file(*bytes, read)) {
      if (engine_side) {
        const EngineOpened sealed = engine_side->get();
        engine_side.reset();
        if (sealed.handle) engine.release_document(*sealed.handle);
      }
      // Files with an empty user password open in every viewer without asking, and keep their
      // protection here too.
      auto opened = unlock_protected_file(*bytes, password);
      if (!opened) return std::unexpected(opened.error());
      protection = std::move(opened->second);
      // The working copy holds the plain file, the one the engine and the model read; the
      // protected bytes stay with the protection as the base of its saves.
      finish_copy();
      std::error_code ignored;
      fs::remove(*working_path, ignored);
      auto created = create_private_file(*working_path, opened->first);
      if (!created && is_out_of_room(created.error()) && spill())
        created = create_private_file(*working_path, opened->first);
      if (!created) return std::unexpected(created.error());
      *bytes = pdf::FileBytes(std::move(opened->first));
      read = pdf::read_document_lazily(*bytes);
    }
    if (!engine_side) {
      gate = std::make_shared<DecodingGate>(*bytes);
      engine_side = open_in_engine(engine, open_working_copy, gate, FirstShown::FirstPage);
    }
    model = model_of(*bytes, std::move(read));
    if (*model) gate->adopt((*model)->document);
    // The reply's frames come from the model, read while the engine is still reading the file.
    frames.clear();
    skips = {};
    if (*model) frames = doc::shown_page_frames(**model, &skips);
    return {};
  };
  // A long file's objects are taken to stand where its tables say while that is checked; where
  // one does not, the file is read again as a whole and the model is that read.
  if (auto taken = take_read(pending.read_unsettled()); !taken) return std::unexpected(taken.error());
  if (auto whole = pending.settle())
    if (auto taken = take_read(std::move(*whole)); !taken) return std::unexpected(taken.error());
  EngineOpened opened = engine_side->get();
  if (!opened.handle) return std::unexpected(from_engine_error(opened.handle.error()));
  cleanup.handle = *opened.handle;
  std::expected<std::vector<PageSizeDto>, SessionError> pages = std::unexpected(SessionError::doc(""));
  if (*model && !skips.any()) pages = agreed_pages(engine, opened, frames, PageCheck::Open);
  bool repaired = false;
  if (!pages) {
    finish_copy();  // before a repair writes the working copy anew
    auto again = repaired_open(engine, *opened.handle, *model ? &**model : nullptr, skips.any(), *working_path, *bytes);
    if (again) {
      engine.release_document(*opened.handle);
      cleanup.handle = again->handle;
      opened.handle = again->handle;
      model = std::move(again->model);
      pages = std::move(again->pages);
      repaired = true;
      // The renderer's document of the repaired copy measures the repaired objects.
      gate = std::make_shared<DecodingGate>((*model)->document);
      gate_engine_document(engine, *opened.handle, gate);
    } else if (*model && skips.any()) {
      // No other read agrees with the renderer: the model as read still may.
      pages = agreed_pages(engine, opened, frames, PageCheck::Open);
      if (!pages) return std::unexpected(pages.error());
    } else {
      // Refused for what the first read found.
      return std::unexpected(!*model ? model->error() : pages.error());
    }
  }

  cleanup.armed = false;
  // The open is done: the working copy is made now, beside the first paint.
  if (copying) copying->start();
  // A repaired working copy was written anew from memory: nothing maps the file.
  const std::uint64_t mapped_length = repaired ? 0 : bytes->size();
  OpenedEntry out{*opened.handle,
                  DocEntry{std::move(**model), std::move(protection), *working_path, path, repaired, std::nullopt,
                           mapped_length, std::move(stamp), SavedRevision{}, gate, std::move(copying)},
                  std::move(*pages), repaired};
  // A repaired copy is not what the user's file holds: no revision of it is clean until a save.
  if (!repaired) out.entry.saved = SavedRevision::of(out.entry.document.bytes);
  return out;
}

}  // namespace

std::expected<std::pair<Handle, DocEntry>, SessionError> session_open_entry(
    const fs::path& path, const engine::PdfEngine& engine, WorkingCopies& working_copies,
    const std::optional<std::string>& password) {
  auto opened = open_entry(path, engine, working_copies, password);
  if (!opened) return std::unexpected(opened.error());
  return std::pair<Handle, DocEntry>(opened->handle, std::move(opened->entry));
}

namespace {

std::expected<DocInfo, SessionError> open_and_file(SessionState& state, const fs::path& path,
                                                   const std::optional<std::string>& password,
                                                   const std::optional<pdf::FileBytes>& known,
                                                   std::optional<crypt::SavedProtection> protection = std::nullopt) {
  auto opened = open_entry(path, *state.engine, state.working_copies, password, known, std::move(protection));
  if (!opened) return std::unexpected(opened.error());
  DocInfo info = doc_info_of(detail::history_lock(state), opened->entry, opened->handle, std::move(opened->pages));
  if (opened->repaired) info.repaired = true;
  {
    auto docs = detail::docs_lock(state).lock();
    docs->insert_or_assign(opened->handle, std::move(opened->entry));
  }
  return info;
}

}  // namespace

std::expected<DocInfo, SessionError> session_open(SessionState& state, const fs::path& path,
                                                  const std::optional<std::string>& password) {
  return open_and_file(state, path, password, std::nullopt);
}

std::expected<DocInfo, SessionError> session_open_written(SessionState& state, const fs::path& path,
                                                          pdf::FileBytes bytes,
                                                          std::optional<crypt::SavedProtection> protection) {
  return open_and_file(state, path, std::nullopt, bytes, std::move(protection));
}

std::expected<DocInfo, SessionError> session_doc_info(const engine::PdfEngine& engine, DocsLock& docs,
                                                      HistoryLock& history, const fs::path& working_path,
                                                      Handle handle) {
  DocInfo info;
  info.handle = handle;
  std::vector<std::optional<util::PageFrame>> frames;
  std::optional<ShownPages> shown;
  {
    auto table = docs.lock();
    if (auto it = table->find(handle); it != table->end()) {
      info.file_path = path_text(it->second.file_path);
      info.is_dirty = it->second.is_dirty;
      shown = it->second.shown;
      if (!shown) frames = doc::shown_page_frames(it->second.document);
    }
  }
  if (shown) {
    // The engine would measure the same document again, and the model is the same revision.
    info.page_count = shown->count;
    info.page_sizes = std::move(shown->sizes);
  } else {
    auto count = engine.page_count(handle);
    if (!count) return std::unexpected(from_engine_error(count.error()));
    info.page_sizes = shown_pages(engine, handle, *count, frames);
    info.page_count = *count;
  }
  {
    auto histories = history.lock();
    if (auto it = histories->find(history_key(working_path)); it != histories->end()) {
      info.can_undo = !it->second.undo.empty();
      info.can_redo = !it->second.redo.empty();
    }
  }
  return info;
}

std::expected<DocInfo, SessionError> session_reload(const engine::PdfEngine& engine, DocsLock& docs,
                                                    HistoryLock& history, FileStore& store, Handle handle,
                                                    const fs::path& working_path, HistoryChange change) {
  std::optional<DocEntry> entry;
  {
    auto table = docs.lock();
    entry = take_doc_entry(*table, handle);
  }
  // Closed meanwhile: nothing is opened, and no entry is made up for a file that the private
  // folder will delete.
  if (!entry) return std::unexpected(SessionError::unknown_handle(handle));
  entry->working_path = working_path;
  return commit_entry({engine, docs, history, store}, handle, std::move(*entry), std::move(change),
                      CommitModel::Reread);
}

std::expected<std::optional<crypt::SealedFile>, SessionError> write_document_file(
    FileStore& store, const fs::path& keep_folder, const fs::path& working_path, const fs::path& target,
    const std::optional<crypt::SavedProtection>& protection, const FileCopier& copier) {
  std::error_code ignored;
  if (fs::equivalent(working_path, target, ignored)) return std::nullopt;  // the working copy is the user's file
  if (!protection) {
    auto copied = copy_file_with_retry(working_path, target, copier ? copier : user_file_copier(store, keep_folder));
    if (!copied) return std::unexpected(copied.error());
    return std::nullopt;
  }
  auto plain = read_whole_file(working_path);
  if (!plain) return std::unexpected(plain.error());
  auto sealed = crypt::seal_for_save(pdf::FileBytes(std::move(*plain)), *protection);
  if (!sealed) return std::unexpected(from_crypt_error(sealed.error()));
  if (auto written = store.write_user_file(target, sealed->bytes.span(), keep_folder); !written)
    return std::unexpected(SessionError::io(written.error()));
  return std::move(sealed->next);
}

namespace {

// The refusal of a save over a file that another program replaced or changed since.
SessionError changed_since(const fs::path& target) {
  const std::string name = target.filename().empty() ? path_text(target) : path_text(target.filename());
  return SessionError::io("Couldn't save — \"" + name +
                          "\" was changed by another program after it was opened or last saved here. Save As "
                          "writes your version under another name; opening the file again shows the other "
                          "program's.");
}

std::expected<DocInfo, SessionError> save_to(SessionState& state, Handle handle,
                                             const std::optional<fs::path>& new_path) {
  fs::path working_path;
  fs::path target;
  std::optional<crypt::SavedProtection> protection;
  std::optional<FileStamp> stamp;
  {
    auto docs = detail::docs_lock(state).lock();
    auto entry = detail::find_doc_entry(*docs, handle);
    if (!entry) return std::unexpected(entry.error());
    working_path = (*entry)->working_path;
    target = new_path ? *new_path : (*entry)->file_path;
    protection = (*entry)->encryption;
    // Save as goes where the user chose, having been asked about a file there.
    if (!new_path) stamp = (*entry)->stamp;
  }
  // The file as open or last saved here, unless it is gone (nothing of it is lost then).
  std::error_code ignored;
  if (stamp && !fs::equivalent(working_path, target, ignored))
    if (const std::optional<FileStamp> now = stamp_of(target); now && *now != *stamp)
      return std::unexpected(changed_since(target));
  auto keep = state.working_copies.folder();
  if (!keep) return std::unexpected(keep.error());
  auto written = write_document_file(*state.store, *keep, working_path, target, protection);
  if (!written) return std::unexpected(written.error());
  const std::optional<FileStamp> saved = stamp_of(target);
  {
    auto docs = detail::docs_lock(state).lock();
    if (auto it = docs->find(handle); it != docs->end()) {
      it->second.is_dirty = false;
      it->second.saved = SavedRevision::of(it->second.document.bytes);
      it->second.stamp = saved;
      if (new_path) it->second.file_path = *new_path;
      // What the user's file now holds is the base of the next save.
      if (*written && it->second.encryption) it->second.encryption->sealed = std::move(**written);
    }
  }
  return session_doc_info(*state.engine, detail::docs_lock(state), detail::history_lock(state), working_path, handle);
}

}  // namespace

std::expected<DocInfo, SessionError> session_save(SessionState& state, Handle handle) {
  return save_to(state, handle, std::nullopt);
}

std::expected<DocInfo, SessionError> session_save_as(SessionState& state, Handle handle, const fs::path& new_path) {
  return save_to(state, handle, new_path);
}

void session_close(SessionState& state, Handle handle) {
  std::optional<DocEntry> entry;
  {
    auto docs = detail::docs_lock(state).lock();
    // A working copy still being made is not needed any more.
    if (auto it = docs->find(handle); it != docs->end() && it->second.copying) it->second.copying->stop();
    entry = take_doc_entry(*docs, handle);
  }
  state.engine->release_document(handle);
  if (!entry) return;
  if (entry->working_path != entry->file_path) state.store->remove_file(entry->working_path);
  {
    auto histories = detail::history_lock(state).lock();
    histories->erase(history_key(entry->working_path));
  }
  entry.reset();
  // The engine's queue runs in order: once it answers, it has dropped the document and what it
  // parsed of it. Memory freed in the allocator's pools then goes back to the system, so a long
  // document closed does not stay with the process.
  static_cast<void>(state.engine->page_count(handle));
  ::malloc_trim(0);
}

bool session_has_dirty_documents(SessionState& state) {
  auto docs = detail::docs_lock(state).lock();
  return std::any_of(docs->begin(), docs->end(), [](const auto& item) { return item.second.is_dirty; });
}

void session_close_all(SessionState& state) {
  std::vector<Handle> handles;
  {
    auto docs = detail::docs_lock(state).lock();
    for (const auto& item : *docs) handles.push_back(item.first);
  }
  for (Handle handle : handles) session_close(state, handle);
}

}  // namespace vellum::session
