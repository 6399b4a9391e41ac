#pragma once
// Stream compression: the data deflated in zlib format at the highest level, kept only where
// it saves enough to be worth a filter.

#include <memory>
#include <optional>
#include <span>

#include "vellum/pdf/object.hpp"

namespace vellum::pdf {

// Compressed data must save at least this many bytes to be kept: below that the filter entry
// costs about what it saves.
inline constexpr std::size_t kMinimumDeflateSaving = 20;

// The data deflated in zlib format at the highest level (9); nothing when zlib fails.
std::optional<Bytes> deflate_bytes(std::span<const std::uint8_t> data);

// Deflate (zlib format, level 9) of data given piece by piece, so data far larger than its
// compressed form need never be held whole; the output is deflate_bytes's of all the pieces.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // False once zlib has failed (or memory ran out); later calls then do nothing.
  bool add(std::span<const std::uint8_t> data);
  // The compressed bytes of everything added; nothing after a failure. Call once.
  std::optional<Bytes> finish();
  // The compressed bytes made so far (zlib holds back some of its input).
  std::size_t size() const { return out_.size(); }

 private:
  bool run(std::span<const std::uint8_t> data, int flush);
  struct State;
  std::unique_ptr<State> state_;
  Bytes out_;
  bool failed_ = false;
};

// Deflates an unfiltered stream's data (level 9). The compressed bytes replace the data, with
// Filter FlateDecode and Length set, only when they are at least 20 bytes shorter; otherwise
// (or when zlib fails) the stream is left as it was. A stream that has a Filter already is
// left alone. Answers whether the stream was compressed.
bool deflate_stream(Stream& stream);

}  // namespace vellum::pdf
