#pragma once
// What the operations that write new files from an open document share: finding its working
// copy, and writing a file the user chose through the store.

#include <cstdint>
#include <expected>
#include <span>

#include "vellum/session/state.hpp"

namespace vellum::session {

// The working copy's path (and, when asked, the user's file path) of an open document; "docs"
// is held only for the look-up. Errors: UnknownHandle.
std::expected<fs::path, SessionError> working_path_of(SessionState& state, Handle handle,
                                                      fs::path* file_path = nullptr);

// Writes a file the user chose through the store's write_user_file, so a failure never leaves
// a half-written file at the path. Errors: Io.
std::expected<void, SessionError> write_output(SessionState& state, const fs::path& path,
                                               std::span<const std::uint8_t> bytes);

}  // namespace vellum::session
