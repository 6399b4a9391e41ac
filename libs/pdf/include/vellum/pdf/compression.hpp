#pragma once
// Stream compression: the data deflated in zlib format at the highest level, kept only where
// it saves enough to be worth a filter.

#include "vellum/pdf/object.hpp"

namespace vellum::pdf {

// Deflates an unfiltered stream's data (level 9). The compressed bytes replace the data, with
// Filter FlateDecode and Length set, only when they are at least 20 bytes shorter; otherwise
// (or when zlib fails) the stream is left as it was. A stream that has a Filter already is
// left alone. Answers whether the stream was compressed.
bool deflate_stream(Stream& stream);

}  // namespace vellum::pdf
