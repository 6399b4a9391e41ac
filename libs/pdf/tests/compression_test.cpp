// Deflating stream data where it pays.

#include "vellum/pdf/compression.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace vellum::pdf {
namespace {

Stream stream_of(const Bytes& data) {
  Stream stream;
  stream.dict.set("Length", Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(data);
  return stream;
}

Bytes inflated(const Bytes& data, std::size_t size) {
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
    state = state * 1664525u + 1013904223u;
    noise.push_back(static_cast<std::uint8_t>(state >> 24));
  }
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

}  // namespace
}  // namespace vellum::pdf
