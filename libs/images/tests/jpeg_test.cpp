// The JPEG codec: what it delivers for each colour model and where it refuses.

#include "vellum/images/jpeg.hpp"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <jpeglib.h>

namespace vellum::images {
namespace {

// A four-colour JPEG as Adobe software writes it (inverted data, Adobe marker), stored as
// CMYK or as YCCK.
std::vector<std::uint8_t> adobe_cmyk_jpeg(const std::vector<std::uint8_t>& inverted_cmyk, std::uint32_t width,
                                          std::uint32_t height, J_COLOR_SPACE stored) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPLE*>(inverted_cmyk.data() + std::size_t{info.next_scanline} * width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

TEST(Jpeg, GrayAndRgbRoundTrip) {
  for (std::uint32_t components : {1u, 3u}) {
    std::vector<std::uint8_t> samples(std::size_t{16} * 8 * components, 200);
    auto jpeg = encode_jpeg(samples, components, 16, 8, 90);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->components, components);
    EXPECT_EQ(decoded->width, 16u);
    EXPECT_EQ(decoded->height, 8u);
    ASSERT_EQ(decoded->samples.size(), samples.size());
    for (std::uint8_t v : decoded->samples) EXPECT_NEAR(v, 200, 2);
  }
}

TEST(Jpeg, FourColourImagesBecomeRgb) {
  // Pure cyan, magenta and yellow, and black ink: inverted, as Adobe stores them.
  const std::vector<std::uint8_t> inverted = {0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0};
  std::vector<std::uint8_t> tiled;
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      const std::size_t pixel = static_cast<std::size_t>(col / 4) * 4;
      tiled.insert(tiled.end(), inverted.begin() + pixel, inverted.begin() + pixel + 4);
    }
  const std::uint8_t expected[4][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    auto decoded = decode_jpeg(adobe_cmyk_jpeg(tiled, 16, 16, stored));
    ASSERT_TRUE(decoded) << stored;
    EXPECT_EQ(decoded->components, 3u);
    for (int block = 0; block < 4; ++block) {
      const std::size_t at = (8 * 16 + block * 4 + 2) * 3;  // the middle of each block
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(decoded->samples[at + c], expected[block][c], 12) << stored << " " << block;
    }
  }
}

TEST(Jpeg, RefusesWhatItCannotDo) {
  const std::vector<std::uint8_t> four(4 * 4 * 4, 0);
  EXPECT_FALSE(encode_jpeg(four, 4, 4, 4, 75)) << "four components are never encoded";
  EXPECT_FALSE(encode_jpeg(std::vector<std::uint8_t>(65536, 0), 1, 65536, 1, 75)) << "a side above 65,535";
  EXPECT_FALSE(encode_jpeg(std::vector<std::uint8_t>(65501, 0), 1, 65501, 1, 75)) << "beyond libjpeg's own limit";
  EXPECT_FALSE(encode_jpeg(std::vector<std::uint8_t>(10, 0), 1, 4, 4, 75)) << "samples of the wrong length";
  EXPECT_FALSE(decode_jpeg(std::vector<std::uint8_t>{}));
  EXPECT_FALSE(decode_jpeg(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00}));
  EXPECT_FALSE(decode_jpeg(std::vector<std::uint8_t>(100, 0x42)));
}

TEST(Jpeg, AForgedHeaderAllocatesNothing) {
  // A valid 8 x 8 JPEG whose frame header claims 60,000 x 60,000 RGB pixels (10.8 GB of samples).
  std::vector<std::uint8_t> samples(8 * 8 * 3, 128);
  auto jpeg = encode_jpeg(samples, 3, 8, 8, 75);
  ASSERT_TRUE(jpeg);
  for (std::size_t i = 0; i + 8 < jpeg->size(); ++i) {
    if ((*jpeg)[i] == 0xFF && (*jpeg)[i + 1] == 0xC0) {
      const std::uint8_t big[4] = {0xEA, 0x60, 0xEA, 0x60};  // height, width
      std::memcpy(jpeg->data() + i + 5, big, 4);
      break;
    }
  }
  EXPECT_FALSE(decode_jpeg(*jpeg));
}

}  // namespace
}  // namespace vellum::images
