#pragma once
// What the operations that write new files from an open document share: finding its working
// copy (writing the file the user chose is write_output, in state.hpp).

#include <cstdint>
#include <expected>
#include <span>

#include "vellum/session/state.hpp"

namespace vellum::session {

// The working copy's path (and, when asked, the user's file path) of an open document; "docs"
// is held only for the look-up. Errors: UnknownHandle.
std::expected<fs::path, SessionError> working_path_of(SessionState& state, Handle handle,
                                                      fs::path* file_path = nullptr);

}  // namespace vellum::session
