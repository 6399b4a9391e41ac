#pragma once
// The last form of every compressed copy, the dialog's and a flow step's alike.

#include <expected>

#include "vellum/pdf/writer.hpp"
#include "vellum/session/state.hpp"

namespace vellum::session {

// The layout compressed copies are written in: objects in object streams.
inline constexpr pdf::FullLayout kPackedLayout{.object_streams = true};

// A compressed copy's last form: the file loaded, every stream compacted
// (compress::compact_streams) and the whole written anew in kPackedLayout. Errors: Doc.
std::expected<Bytes, SessionError> packed_copy(Bytes bytes);

}  // namespace vellum::session
