// Deflating stream data where it pays.

#include "vellum/pdf/compression.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace vellum::pdf {
namespace {

// Length starts as the raw size, so a test can tell whether deflate_stream has brought it up to
// date.
Stream stream_of(const Bytes& data) {
  Stream stream;
  stream.dict.set("Length", Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(data);
  return stream;
}

Bytes inflated(const Bytes& data, std::size_t size) {
  // size must be at least the inflated length: uncompress reports an error instead of growing the
  // buffer. It then sets length to the bytes really written, and the resize trims to that.
  Bytes out(size);
  uLongf length = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(length);
  return out;
}

TEST(Compression, DeflatesWhatShrinksEnough) {
  const Bytes data(4000, 0x7A);
  Stream stream = stream_of(data);
  ASSERT_TRUE(deflate_stream(stream));
  EXPECT_TRUE(stream.dict.get("Filter")->is_name("FlateDecode"));
  EXPECT_EQ(*stream.dict.get("Length"), Object(static_cast<std::int64_t>(stream.bytes().size())));
  EXPECT_LT(stream.bytes().size() + 19, data.size());
  EXPECT_EQ(inflated(stream.bytes(), data.size()), data);
}

TEST(Compression, KeepsDataThatShrinksTooLittle) {
  // Bytes that deflate to about their own size: no filter is added.
  Bytes noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 500; ++i) {
    // A generator with a fixed start gives the same noise each run. The top byte is taken because
    // the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    noise.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  // The 20 equal bytes do compress, but zlib's header and checksum alone take 6 bytes, so little
  // can be saved. The empty data has nothing to save.
  for (const Bytes& data : {noise, Bytes(20, 0x41), Bytes{}}) {
    Stream stream = stream_of(data);
    EXPECT_FALSE(deflate_stream(stream)) << data.size();
    EXPECT_FALSE(stream.dict.contains("Filter"));
    EXPECT_EQ(stream.bytes(), data);
  }
}

TEST(Compression, LeavesAFilteredStreamAlone) {
  Stream stream = stream_of(Bytes(4000, 0x7A));
  stream.dict.set("Filter", Object::name("DCTDecode"));
  EXPECT_FALSE(deflate_stream(stream));
  EXPECT_EQ(stream.bytes().size(), 4000u);
}

// Data deflated piece by piece is what one deflate of all of it gives, whatever the pieces.
TEST(Compression, DeflaterTakesPieces) {
  Bytes data;
  std::uint32_t state = 7;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1664525u + 1013904223u;
    data.push_back(static_cast<std::uint8_t>((state >> 24) % 7 + 'a'));  // compressible, not trivially
  }
  const auto whole = deflate_bytes(data);
  ASSERT_TRUE(whole);
  // The first size exceeds the 300000 bytes, so all go in one add; 4096 takes 74 adds, the last of
  // 992 bytes; 3 takes 100000.
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{3}}) {
    Deflater deflater;
    for (std::size_t at = 0; at < data.size(); at += piece)
      ASSERT_TRUE(deflater.add(std::span(data).subspan(at, std::min(piece, data.size() - at))));
    auto packed = deflater.finish();
    ASSERT_TRUE(packed) << piece;
    EXPECT_EQ(inflated(*packed, data.size()), data) << piece;
    EXPECT_EQ(*packed, *whole) << piece;
  }
  Deflater nothing;
  // Finishing without any add must still give a complete zlib stream, one that inflates to
  // nothing.
  auto empty = nothing.finish();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(inflated(*empty, 1).empty());
}

}  // namespace
}  // namespace vellum::pdf
