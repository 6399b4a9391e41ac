#pragma once
// The session's shared state: the open documents by engine handle behind the "docs" lock and
// their undo histories by working-copy path behind the "history" lock. "docs" is always taken
// before "history", and no engine call is made while either is held, with one exception:
// services::ocr_document (vellum/services/ocr.hpp) renders every page while its edit holds
// "docs", since the recognition and the layer it writes are one edit of the model. The render thread and the
// tile scheme never take "docs", so that wait always ends.
//
// A lock left poisoned (an exception ended an operation while it was held) stops every later
// locker with FatalInternalError "docs lock poisoned" or "history lock poisoned".
//
// The locks are the core's own (detail/locks.hpp): a feature reads an open document through
// read_document or snapshot_document and changes it through edit_document (edit.hpp).

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vellum/crypt/protected_files.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/error.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/session/working_copies.hpp"
#include "vellum/util/page_frame.hpp"
#include "vellum/util/poison_mutex.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::session {

namespace fs = std::filesystem;
using Handle = std::uint64_t;

class CopyInProgress;

// A page as shown: its displayed size, and the frame that turns user space (where text,
// selections, search hits and annotations are) onto it.
struct PageSizeDto {
  float width = 0;  // displayed, in points
  float height = 0;
  std::int32_t rotation = 0;  // clockwise degrees: 0, 90, 180 or 270
  util::Rect box{};           // the visible box in user space, lower left first

  util::PageFrame frame() const { return {rotation, box}; }
  friend bool operator==(const PageSizeDto&, const PageSizeDto&) = default;
};

// The pages as the engine showed them when a document was opened or last committed: the
// engine's page count and each measured page with its frame. Neither the engine's document nor
// the model's revision changes before the next commit, which makes them anew.
struct ShownPages {
  std::uint32_t count = 0;
  std::vector<PageSizeDto> sizes;
};

// The revision the user's file holds (as opened or last saved), to tell when undo or redo
// comes back to it. It keeps nothing alive: once its bytes are gone no revision is that one.
struct SavedRevision {
  std::weak_ptr<const void> owner;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  static SavedRevision of(const pdf::FileBytes& bytes) { return {bytes.owner(), bytes.data(), bytes.size()}; }
  // The same bytes: revisions are never written over, so one buffer, start and length are one
  // revision while that buffer lives.
  bool is(const pdf::FileBytes& bytes) const {
    return !owner.expired() && data == bytes.data() && size == bytes.size() && !owner.owner_before(bytes.owner()) &&
           !bytes.owner().owner_before(owner);
  }
};

// The pages of an entry's model by index and by object, walked once for the revision the model
// is. A model at rest under a handle is the revision its bytes hold (an edit commits new bytes
// under a new handle; undo and redo read theirs anew), so the walk is kept under the identity of
// those bytes and never answered for other bytes; it keeps the bytes themselves no longer alive.
struct PageTables {
  doc::PageLookup pages;
  doc::PageNumbers numbers;

  explicit PageTables(const doc::DocModel& model) : pages(model), numbers(pages.pages()) {}
};

class PageTablesMemo {
 public:
  // The tables of model, walked again when model is another revision than the last asked for.
  // Only under the "docs" lock, which every read of an entry holds.
  const PageTables& of(const doc::DocModel& model) const;

 private:
  mutable std::weak_ptr<const void> owner_;
  mutable const std::uint8_t* data_ = nullptr;
  mutable std::size_t size_ = 0;
  mutable std::shared_ptr<const PageTables> tables_;
};

// One open document.
struct DocEntry {
  doc::DocModel document;  // loaded from the working copy's bytes
  std::optional<crypt::SavedProtection>
      encryption;         // present for a protected file: its handler and protected bytes, sealed onto on save
  fs::path working_path;  // fixed for the document's life, unless it moves to the disk for room
  fs::path file_path;     // the user's file: as opened, replaced by save as
  bool is_dirty = false;
  std::optional<ShownPages> shown;  // none: asked of the engine
  // The working copy's length when it was made: the model's mapping of it and the engine read
  // it up to there through the file, so it is never cut back shorter (see
  // FileStore::write_file_extending).
  std::uint64_t mapped_length = 0;
  // The user's file as open or the last save found or left it, to tell a file another program
  // replaced or changed since (none: not known, nothing is checked).
  std::optional<FileStamp> stamp;
  // What the user's file holds: a commit that comes back to it (undo to the save) is clean.
  SavedRevision saved{};
  // What the engine document's page gate measures with (session/page_gate.hpp): held here, so
  // that it goes with the entry, on the session's side, and never outlives the session.
  std::shared_ptr<const engine::PageGate> gate;
  // The working copy while it is still being made beside the open, the document's bytes showing
  // the user's file held unchanged until then; none once it is whole. The entry is settled
  // (working_path and mapped_length as the copy ended) before anything reaches it through the
  // table (detail::find_doc_entry), and the copy is waited for before the entry goes.
  std::shared_ptr<CopyInProgress> copying;
  PageTablesMemo page_tables;  // the pages of document, walked on first use
};

// At most this many snapshots per list; a push beyond it drops the oldest.
inline constexpr std::size_t kHistoryLimit = 20;

// A whole file as the history keeps it: shared with the model it was the revision of (and, for
// an incremental save, with the revisions after it), so keeping one costs no copy.
using Snapshot = pdf::FileBytes;

// The undo history of one working copy: whole files, oldest first.
struct DocHistory {
  std::deque<Snapshot> undo;
  std::deque<Snapshot> redo;
};

using DocTable = std::unordered_map<Handle, DocEntry>;
using HistoryTable = std::unordered_map<std::string, DocHistory>;  // keyed by the working path's text

using DocsLock = util::PoisonMutex<DocTable>;
using HistoryLock = util::PoisonMutex<HistoryTable>;

inline constexpr const char* kDocsPoisoned = "docs lock poisoned";
inline constexpr const char* kHistoryPoisoned = "history lock poisoned";

namespace detail {
struct LockTable;
}

struct SessionState {
  // The engine is shared (the application's EngineHandle); the store is owned. Working copies
  // go to a private folder under working_parent, or under spill_parent (on the disk) where
  // that one lacks room; stale folders of ended sessions in both are swept at construction.
  explicit SessionState(std::shared_ptr<const engine::PdfEngine> engine,
                        std::unique_ptr<FileStore> store = std::make_unique<DiskFileStore>(),
                        const fs::path& working_parent = default_working_parent(),
                        const fs::path& spill_parent = default_spill_parent());

  std::shared_ptr<const engine::PdfEngine> engine;
  std::unique_ptr<FileStore> store;
  WorkingCopies working_copies;

 private:
  friend struct detail::LockTable;
  DocsLock docs_{kDocsPoisoned};
  HistoryLock history_{kHistoryPoisoned};
};

// The key of a working copy's history.
std::string history_key(const fs::path& working_path);

// Writes a file the user chose (an export, a copy, a derived document) through the store's
// write_user_file, keeping its records in the session's private folder, so that neither a
// failure nor a kill leaves it torn, also where it is written in place (see replace_user_file).
// Errors: Io.
std::expected<void, SessionError> write_output(SessionState& state, const fs::path& path,
                                               std::span<const std::uint8_t> bytes);

// Writes a new file the user asked for (a split part, an export beside a file of its name)
// through the store's create_user_file, under name or the first free numbered name in folder,
// with its notes in the session's private folder, so that a kill leaves no torn file under any
// name and the next start removes what it left beside. Answers the path written. Errors: Io.
std::expected<fs::path, SessionError> create_output(SessionState& state, const fs::path& folder,
                                                    const std::string& name, std::span<const std::uint8_t> bytes);

// The answer of every operation that opens or changes a document.
struct DocInfo {
  Handle handle = 0;
  std::uint32_t page_count = 0;
  std::vector<PageSizeDto> page_sizes;
  bool can_undo = false;
  bool can_redo = false;
  bool is_dirty = false;
  std::string file_path;
  // Only in the answer of an open: the file was damaged and is shown as read again (its working
  // copy written anew, unsaved until the user saves it).
  std::optional<bool> repaired;
};

}  // namespace vellum::session
