/*
 * Deflates PDF stream data through zlib at its highest compression level, either in one call or
 * piece by piece. The piecewise form gathers its output in memory across calls, and once a step
 * fails, every later step that has work to do fails too. A stream's dictionary and bytes change
 * together, and only when deflating saves enough.
 */
#include "vellum/pdf/compression.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vellum::pdf {

std::optional<Bytes> deflate_bytes(std::span<const std::uint8_t> data) {
  // Half the range leaves compressBound room to add its overhead without wrapping.
  if (data.size() > std::numeric_limits<uLong>::max() / 2) return std::nullopt;
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(length);
  if (compress2(packed.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    return std::nullopt;
  packed.resize(length);
  packed.shrink_to_fit();  // compressBound's room would otherwise stay held with the bytes
  return packed;
}

struct Deflater::State {
  z_stream z{};
  bool open = false;
};

Deflater::Deflater() : state_(std::make_unique<State>()) {
  state_->open = deflateInit(&state_->z, Z_BEST_COMPRESSION) == Z_OK;
  failed_ = !state_->open;
}

Deflater::~Deflater() {
  if (state_->open) deflateEnd(&state_->z);
}

bool Deflater::run(std::span<const std::uint8_t> data, int flush) {
  if (failed_) return false;
  // zlib counts input in uInt, so larger data goes in slices: with a 32-bit uInt, 3000000000 bytes
  // go as 2147483647 with Z_NO_FLUSH, then 852516353 with the caller's flush.
  constexpr std::size_t kPiece = std::numeric_limits<uInt>::max() / 2;
  z_stream& z = state_->z;
  try {
    std::size_t at = 0;
    for (;;) {
      const std::size_t piece = std::min(kPiece, data.size() - at);
      z.next_in = const_cast<Bytef*>(data.data() + at);
      z.avail_in = static_cast<uInt>(piece);
      const int mode = at + piece == data.size() ? flush : Z_NO_FLUSH;
      int result = Z_OK;
      // Finishing has no input left to count, so it repeats until zlib reports the stream's end.
      do {
        const std::size_t room = std::max<std::size_t>(deflateBound(&z, z.avail_in), 4096);
        const std::size_t used = out_.size();
        out_.resize(used + room);
        z.next_out = out_.data() + used;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, std::numeric_limits<uInt>::max()));
        result = deflate(&z, mode);
        // Drops the room deflate left unused, so the next round appends directly after the real
        // output.
        out_.resize(used + (room - z.avail_out));
        if (result == Z_STREAM_ERROR) {
          failed_ = true;
          return false;
        }
      } while (z.avail_in != 0 || (mode == Z_FINISH && result != Z_STREAM_END));
      at += piece;
      if (at == data.size()) return true;
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  }
}

bool Deflater::add(std::span<const std::uint8_t> data) { return data.empty() || run(data, Z_NO_FLUSH); }

std::optional<Bytes> Deflater::finish() {
  if (!run({}, Z_FINISH)) return std::nullopt;
  out_.shrink_to_fit();
  return std::move(out_);
}

bool deflate_stream(Stream& stream) {
  if (stream.dict.contains("Filter")) return false;
  const std::span<const std::uint8_t> data = stream.view();
  auto packed = deflate_bytes(data);
  // Both refusals come before the first change, so false leaves the stream as it was.
  if (!packed || packed->size() + kMinimumDeflateSaving > data.size()) return false;
  stream.dict.set("Filter", Object::name("FlateDecode"));
  stream.dict.set("Length", Object(static_cast<std::int64_t>(packed->size())));
  stream.set_bytes(std::move(*packed));
  return true;
}

}  // namespace vellum::pdf
