// Images read, reduced and encoded a row at a time give what the whole-image steps give.

#include "vellum/images/rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vellum/images/jpeg.hpp"
#include "vellum/pdf/compression.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::images {
namespace {

using pdf::Object;

// Channels differ by a fixed step of 80, so the first one determines the rest and an RGB pattern
// has at most 256 colours. That does not exceed the colour limit, so the pattern never counts as
// photographic. The x * y term keeps rows from being plain shifted copies of each other.
DecodedImage pattern(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
  DecodedImage image{{}, components, width, height, false};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < components; ++c)
        image.samples.push_back(static_cast<std::uint8_t>((x * 37 + y * 11 + c * 80 + (x * y) % 13) % 256));
  return image;
}

// The dictionary describes image, while data is stored as given and need not match it. That lets
// the tests build streams whose filter or length is wrong. A null filter leaves the entry out.
pdf::Stream image_stream(const DecodedImage& image, const char* filter, std::vector<std::uint8_t> data) {
  pdf::Stream stream;
  stream.dict.set("Type", Object::name("XObject"));
  stream.dict.set("Subtype", Object::name("Image"));
  stream.dict.set("Width", Object(static_cast<std::int64_t>(image.width)));
  stream.dict.set("Height", Object(static_cast<std::int64_t>(image.height)));
  stream.dict.set("BitsPerComponent", Object(8));
  stream.dict.set("ColorSpace", Object::name(image.components == 1 ? "DeviceGray" : "DeviceRGB"));
  if (filter) stream.dict.set("Filter", Object::name(filter));
  stream.set_bytes(std::move(data));
  return stream;
}

// The restart function empties the result. Without it, rows from a failed filter attempt would
// stay in front of the stored ones.
std::vector<std::uint8_t> all_rows(ImageRows& rows) {
  std::vector<std::uint8_t> out;
  const bool read = rows.read(
      [&out](std::span<const std::uint8_t> row) {
        out.insert(out.end(), row.begin(), row.end());
        return true;
      },
      [&out] { out.clear(); });
  EXPECT_TRUE(read);
  return out;
}

// The area average as a whole image computes it: each destination row from its source rows.
std::vector<std::uint8_t> reference_reduction(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  const auto columns = area_average_weights(image.width, width);
  const auto rows = area_average_weights(image.height, height);
  const std::size_t n = image.components;
  std::vector<std::uint8_t> out;
  // Visits destination rows on the outside and their source rows inside, the reverse of
  // RowReducer, which sees each source row only once.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::vector<float> sum(std::size_t{width} * n, 0.0f);
    for (std::size_t r = 0; r < rows[y].weights.size(); ++r) {
      const std::uint8_t* source = image.samples.data() + (rows[y].first + r) * std::size_t{image.width} * n;
      for (std::uint32_t x = 0; x < width; ++x)
        for (std::size_t c = 0; c < n; ++c) {
          float across = 0.0f;
          for (std::size_t k = 0; k < columns[x].weights.size(); ++k)
            across += source[(columns[x].first + k) * n + c] * columns[x].weights[k];
          // Multiplies and adds in the same order as RowReducer, across first and then down. Float
          // sums depend on order, and the test compares the bytes exactly.
          sum[x * n + c] += across * rows[y].weights[r];
        }
    }
    for (float v : sum) out.push_back(static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)));
  }
  return out;
}

TEST(RowReduction, MatchesTheWholeImageAverage) {
  // Covers uneven ratios, a single channel, a width that stays the same, a height reduced to one
  // row, and a whole picture averaged into one pixel.
  const struct {
    std::uint32_t width, height, components, to_width, to_height;
  } cases[] = {{37, 23, 3, 11, 7}, {5, 4, 1, 4, 3}, {100, 3, 3, 7, 1}, {9, 9, 1, 9, 2}, {64, 64, 3, 1, 1}};
  for (const auto& c : cases) {
    const DecodedImage image = pattern(c.width, c.height, c.components);
    std::vector<std::uint8_t> rows;
    RowReducer reducer(c.width, c.height, c.components, c.to_width, c.to_height,
                       [&rows](std::span<const std::uint8_t> row) {
                         rows.insert(rows.end(), row.begin(), row.end());
                         return true;
                       });
    const std::size_t stride = std::size_t{c.width} * c.components;
    // The consumer never stops, so add must return true for each row, including those that
    // complete no output row.
    for (std::uint32_t y = 0; y < c.height; ++y)
      ASSERT_TRUE(reducer.add(std::span(image.samples).subspan(y * stride, stride)));
    // A row that was never passed on would make the result shorter, so this also checks that the
    // last source row completes the last destination row.
    EXPECT_EQ(rows, reference_reduction(image, c.to_width, c.to_height))
        << c.width << "x" << c.height << " to " << c.to_width << "x" << c.to_height;
  }
}

// Read from deflated samples, stored samples behind a filter that fails, and a JPEG: the rows
// are the image's samples, and the banded encoders write what the whole-image ones write.
TEST(ImageRows, ReadAndEncodeAsTheWholeImage) {
  const pdf::Document doc;
  const DecodedImage image = pattern(37, 23, 3);
  // Both streams name the same filter, but only this one holds deflate data. The other carries
  // bare samples of the right length, which is what the stored-data fallback requires.
  const pdf::Stream deflated = image_stream(image, "FlateDecode", *pdf::deflate_bytes(image.samples));
  const pdf::Stream broken = image_stream(image, "FlateDecode", image.samples);  // not deflate data
  for (const pdf::Stream* stream : {&deflated, &broken}) {
    auto rows = ImageRows::open(doc, *stream, 3);
    ASSERT_TRUE(rows);
    // The first read settles whether the filters or the stored bytes are used. The steps below
    // read the same object again, so they also check that repeated reads start from the top.
    EXPECT_EQ(all_rows(*rows), image.samples);
    EXPECT_EQ(rows_look_photographic(*rows), looks_photographic(image));
    // The whole-image route reduces first and then encodes; the row encoders get the full-size
    // rows and the target size.
    const DecodedImage smaller = downsample_area_average(image, 11, 7);
    auto jpeg = encode_jpeg_rows(stream->dict, *rows, 11, 7, 75);
    auto whole = encode_jpeg_stream(stream->dict, smaller, 75);
    ASSERT_TRUE(jpeg && whole);
    // Lossy output can still be compared byte for byte here, because both encoders should receive
    // identical reduced samples at the same quality.
    EXPECT_EQ(jpeg->bytes(), whole->bytes());
    EXPECT_EQ(Object(jpeg->dict), Object(whole->dict));
    auto flate = encode_flate_rows(stream->dict, *rows, 11, 7);
    ASSERT_TRUE(flate);
    // Compares the decoded samples and not the compressed bytes, so how the data was split for
    // deflate does not matter.
    EXPECT_EQ(pdf::decode_stream(doc, *flate).value(), smaller.samples);
  }

  auto file = encode_jpeg(image.samples, image.width, image.height, 3, 90, 72);
  ASSERT_TRUE(file);
  const pdf::Stream jpeg = image_stream(image, "DCTDecode", *file);
  auto rows = ImageRows::open(doc, jpeg, 3);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->from_jpeg());
  // Compared with the decoded JPEG and not with the pattern, since encoding has already changed
  // the samples.
  EXPECT_EQ(all_rows(*rows), decode_jpeg(*file)->samples);

  // Samples of the wrong length do not read, as they do not decode whole.
  const pdf::Stream short_data = image_stream(image, nullptr, std::vector<std::uint8_t>(image.samples.size() - 1, 7));
  auto wrong = ImageRows::open(doc, short_data, 3);
  ASSERT_TRUE(wrong);
  // No restart function is given. The read fails because both the decoded and the stored route
  // require the exact byte count.
  EXPECT_FALSE(wrong->read([](std::span<const std::uint8_t>) { return true; }));
  EXPECT_FALSE(decode_image_xobject(short_data.dict, short_data.bytes(), 3));
}

}  // namespace
}  // namespace vellum::images
