/*
 * Finds an open document's paths under the docs lock and writes finished bytes to a path through
 * the store, passing failures on as session errors.
 */
#include "outputs.hpp"

namespace vellum::session {

std::expected<fs::path, SessionError> working_path_of(SessionState& state, Handle handle, fs::path* file_path) {
  auto docs = state.docs.lock();
  auto entry = find_doc_entry(*docs, handle);
  if (!entry) return std::unexpected(entry.error());
  if (file_path) *file_path = (*entry)->file_path;
  return (*entry)->working_path;
}

std::expected<void, SessionError> write_output(SessionState& state, const fs::path& path,
                                               std::span<const std::uint8_t> bytes) {
  // Fetched before the write: without this folder the store is not called.
  auto keep = state.working_copies.folder();
  if (!keep) return std::unexpected(keep.error());
  if (auto written = state.store->write_user_file(path, bytes, *keep); !written)
    return std::unexpected(SessionError::io(written.error()));
  return {};
}

}  // namespace vellum::session
