/*
 * Sets up the session's state, finds open documents and writes output files. A working copy may
 * still be in the making when its entry exists; find_doc_entry waits for it, so callers get an
 * entry whose path and mapped length are set.
 */
#include "vellum/session/state.hpp"

#include "commit.hpp"
#include "vellum/session/detail/locks.hpp"
#include "working_file.hpp"

namespace vellum::session {

SessionState::SessionState(std::shared_ptr<const engine::PdfEngine> engine_, std::unique_ptr<FileStore> store_,
                           const fs::path& working_parent, const fs::path& spill_parent)
    : engine(std::move(engine_)), store(std::move(store_)), working_copies(working_parent, spill_parent) {
  // Folders of sessions that ended without removing theirs (a crash, a kill).
  sweep_stale_working_folders(working_parent);
  // An empty spill_parent is skipped, and one equal to working_parent was swept just above.
  if (!spill_parent.empty() && spill_parent != working_parent) sweep_stale_working_folders(spill_parent);
}

// The pointer leads into docs, so it holds only while the entry stays in the table.
std::expected<DocEntry*, SessionError> detail::find_doc_entry(DocTable& docs, Handle handle) {
  auto it = docs.find(handle);
  if (it == docs.end()) return std::unexpected(SessionError::unknown_handle(handle));
  if (auto settled = settle_working_copy(it->second); !settled) return std::unexpected(settled.error());
  return &it->second;
}

// Does nothing once the copy is settled. After a failure copying stays set, so a later call
// doesn't take the entry for a finished one.
std::expected<void, SessionError> settle_working_copy(DocEntry& entry) {
  if (!entry.copying) return {};
  const std::expected<MadeCopy, SessionError>& made = entry.copying->wait();
  if (!made) return std::unexpected(made.error());
  entry.working_path = made->path;
  entry.mapped_length = made->mapped_length;
  // Has to come last: made refers to the result copying handed out.
  entry.copying.reset();
  return {};
}

// The reference is to the memo's own tables, which a call for another revision replaces.
const PageTables& PageTablesMemo::of(const doc::DocModel& model) const {
  const auto& owner = model.bytes.owner();
  // A live owner is the same buffer, whose first size bytes never change: the same revision.
  const bool same = tables_ && owner && !owner_.expired() && owner_.lock() == owner && data_ == model.bytes.data() &&
                    size_ == model.bytes.size();
  // Address and size alone don't suffice, as a new buffer may reuse a freed one's address. A model
  // without an owner is computed anew each time.
  if (!same) {
    tables_ = std::make_shared<const PageTables>(model);
    owner_ = owner;
    data_ = model.bytes.data();
    size_ = model.bytes.size();
  }
  return *tables_;
}

std::string history_key(const fs::path& working_path) { return working_path.native(); }

std::expected<void, SessionError> write_output(SessionState& state, const fs::path& path,
                                               std::span<const std::uint8_t> bytes) {
  // Fetched before the write, so a failure here leaves path untouched.
  auto keep = state.working_copies.folder();
  if (!keep) return std::unexpected(keep.error());
  if (auto written = state.store->write_user_file(path, bytes, *keep); !written)
    return std::unexpected(SessionError::io(written.error()));
  return {};
}

std::expected<fs::path, SessionError> create_output(SessionState& state, const fs::path& folder,
                                                    const std::string& name, std::span<const std::uint8_t> bytes) {
  auto keep = state.working_copies.folder();
  if (!keep) return std::unexpected(keep.error());
  return state.store->create_user_file(folder, name, bytes, *keep);
}

}  // namespace vellum::session
