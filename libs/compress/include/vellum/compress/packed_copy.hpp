#pragma once
// The last form of every compressed copy, the dialog's and a flow step's alike.

#include <expected>

#include "vellum/doc/error.hpp"
#include "vellum/pdf/shared_bytes.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::compress {

// The layout compressed copies are written in: objects in object streams. A copy sealed
// afterwards is written again in it, so its signature dictionaries stay objects of their own.
inline constexpr pdf::FullLayout kPackedLayout{.object_streams = true};
// The layout of a compressed copy before any sealing: its signatures no longer match its bytes,
// so they are packed like any other dictionary.
inline constexpr pdf::FullLayout kPackedPlainLayout{.object_streams = true, .pack_signatures = true};

// A compressed copy's last form: the file loaded, every stream compacted (compact_streams),
// entries that read as null dropped (drop_null_references) and the whole written anew in
// kPackedPlainLayout. Errors: the document layer's, of loading and of writing.
std::expected<pdf::Bytes, doc::DocError> packed_copy(pdf::Bytes bytes);

}  // namespace vellum::compress
