#pragma once
// The last form of every compressed copy, the dialog's and a flow step's alike.

#include <expected>

#include "vellum/pdf/writer.hpp"
#include "vellum/session/state.hpp"

namespace vellum::session {

// The layout compressed copies are written in: objects in object streams. A copy sealed
// afterwards is written again in it, so its signature dictionaries stay objects of their own.
inline constexpr pdf::FullLayout kPackedLayout{.object_streams = true};
// The layout of a compressed copy before any sealing: its signatures no longer match its bytes,
// so they are packed like any other dictionary.
inline constexpr pdf::FullLayout kPackedPlainLayout{.object_streams = true, .pack_signatures = true};

// A compressed copy's last form: the file loaded, every stream compacted
// (compress::compact_streams), entries that read as null dropped (compress::drop_null_references)
// and the whole written anew in kPackedPlainLayout. Errors: Doc.
std::expected<Bytes, SessionError> packed_copy(Bytes bytes);

}  // namespace vellum::session
