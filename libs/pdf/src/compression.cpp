#include "vellum/pdf/compression.hpp"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace vellum::pdf {

namespace {
// Compressed data must save at least this many bytes to be kept: below that the filter entry
// costs about what it saves.
constexpr std::size_t kMinimumSaving = 20;
}  // namespace

bool deflate_stream(Stream& stream) {
  if (stream.dict.contains("Filter")) return false;
  const Bytes& data = stream.bytes();
  if (data.size() > std::numeric_limits<uLong>::max() / 2) return false;
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(length);
  if (compress2(packed.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    return false;
  if (static_cast<std::size_t>(length) + kMinimumSaving > data.size()) return false;
  packed.resize(length);
  stream.dict.set("Filter", Object::name("FlateDecode"));
  stream.dict.set("Length", Object(static_cast<std::int64_t>(packed.size())));
  stream.set_bytes(std::move(packed));
  return true;
}

}  // namespace vellum::pdf
