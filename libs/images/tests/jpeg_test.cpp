/*
 * Encodes small synthetic pictures as JPEG and checks them by decoding them again or by reading
 * their header with exiftool. Decoding is compared within a tolerance, since JPEG is lossy. The
 * other tests cover input that must be refused, such as impossible sizes, wrong buffers and forged
 * headers, and four-component files, which decode only when the options ask for RGB. Checks on
 * corpus pictures are skipped where no corpus is installed.
 */
#include "vellum/images/jpeg.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "vellum/testsupport/pixels.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::images {
namespace {

using testsupport::run_command;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A smooth picture, so a JPEG at quality 90 stays close to it.
Bytes gradient(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  // Each channel mixes the horizontal ramp with c times the vertical one, and dividing by c + 1
  // keeps the result within a byte. At x 48, y 32, channel 2 of a 96 x 64 picture, both ramps give
  // 127, so the sample is (127 + 254) / 3 = 127.
  Bytes samples(static_cast<std::size_t>(width) * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint8_t c = 0; c < channels; ++c)
        samples[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>((x * 255 / width + y * 255 / height * c) / (c + 1));
  return samples;
}

// Peak signal-to-noise ratio in decibels; higher means closer. b must be at least as long as a,
// which must not be empty.
double psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  // Identical buffers would divide by zero, so they get a fixed high score.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Jpeg, EncodedPicturesDecodeCloseToTheirSamples) {
  for (std::uint8_t channels : {std::uint8_t{1}, std::uint8_t{3}}) {
    const Bytes samples = gradient(96, 64, channels);
    auto file = encode_jpeg(samples, 96, 64, channels, 90, 150);
    ASSERT_TRUE(file) << int(channels);
    auto back = decode_jpeg(*file);
    ASSERT_TRUE(back) << int(channels);
    EXPECT_EQ(back->channels, channels);
    EXPECT_EQ(back->width, 96u);
    EXPECT_EQ(back->height, 64u);
    // 32 dB allows a mean squared error of about 41, or roughly 6 levels per sample.
    EXPECT_GE(psnr(samples, back->samples), 32.0) << int(channels);
  }
}

TEST(Jpeg, JfifHeaderCarriesTheDensityInInches) {
  TempDir dir;
  struct Case {
    std::uint32_t dpi;
    const char* expected;
  };
  // The JFIF density field has 16 bits, so 100000 is expected to be held at 65535 and not to wrap.
  for (const Case& c : {Case{300, "300"}, Case{72, "72"}, Case{100000, "65535"}}) {
    auto file = encode_jpeg(gradient(8, 8, 3), 8, 8, 3, 90, c.dpi);
    ASSERT_TRUE(file);
    testsupport::write_bytes(dir / "a.jpg", *file);
    // Three -s options print bare values, one per line. The EXIF and ICC groups are requested so
    // that any such tag would add a line and break the exact comparison below.
    auto tags = run_command({"exiftool", "-s", "-s", "-s", "-JFIF:XResolution", "-JFIF:YResolution",
                             "-JFIF:ResolutionUnit", "-EXIF:all", "-ICC_Profile:all", (dir / "a.jpg").string()});
    ASSERT_EQ(tags.exit_code, 0) << tags.err;
    EXPECT_EQ(tags.out, std::string(c.expected) + "\n" + c.expected + "\ninches\n") << c.dpi;
  }
}

TEST(Jpeg, RefusesSizesJpegCannotHold) {
  // Each call breaks one rule: a zero side, a width beyond JPEG's 16-bit field, 11 bytes where 2 x
  // 2 RGB needs 12, and four channels with a buffer of the right length.
  EXPECT_FALSE(encode_jpeg({}, 0, 5, 3, 90, 72));
  EXPECT_FALSE(encode_jpeg(Bytes(70000 * 3), 70000, 1, 3, 90, 72));
  EXPECT_FALSE(encode_jpeg(Bytes(11), 2, 2, 3, 90, 72));
  EXPECT_FALSE(encode_jpeg(Bytes(16), 2, 2, 4, 90, 72));
  // Start and end markers with no frame between them: it begins like a JPEG but holds no picture.
  EXPECT_FALSE(decode_jpeg(Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_FALSE(decode_jpeg(Bytes{0x89, 'P', 'N', 'G'}));
}

TEST(Jpeg, CorpusCmykIsNotDecoded) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  // With default options a four-component file is refused. The colour file shows that the refusal
  // is about the components and not about reading the corpus.
  EXPECT_FALSE(decode_jpeg(testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_cmyk.jpg")));
  auto colour = decode_jpeg(testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_color.jpg"));
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->channels, 3);
}

// A four-colour JPEG as Adobe software writes it (inverted data, Adobe marker), stored as
// CMYK or as YCCK.
Bytes adobe_cmyk_jpeg(const Bytes& inverted_cmyk, std::uint32_t width, std::uint32_t height, J_COLOR_SPACE stored) {
  // The callback returns the start of row y, at 4 bytes a pixel: row 8 of a 16-pixel-wide picture
  // begins at byte 512. It refers to inverted_cmyk, which therefore has to live through the call.
  return testsupport::jpeg_file({width, height, 4,
                                 [&](std::uint32_t y) { return inverted_cmyk.data() + std::size_t{y} * width * 4; },
                                 true, stored == JCS_YCCK, 100});
}

TEST(Jpeg, FourComponentsBecomeRgbWhenAsked) {
  // Pure cyan, magenta and yellow, and black ink, 4 pixels wide each: inverted, as Adobe stores them.
  const Bytes inverted = {0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0};
  Bytes tiled;
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      // Columns 0 to 3 take the first ink, 4 to 7 the second, and so on: column 5 gives offset 4,
      // the magenta entry.
      const std::size_t pixel = static_cast<std::size_t>(col / 4) * 4;
      tiled.insert(tiled.end(), inverted.begin() + static_cast<std::ptrdiff_t>(pixel),
                   inverted.begin() + static_cast<std::ptrdiff_t>(pixel + 4));
    }
  const std::uint8_t expected[4][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  // The same inks are stored both ways and must give the same RGB, so the YCCK conversion is
  // covered as well as plain CMYK.
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    const Bytes file = adobe_cmyk_jpeg(tiled, 16, 16, stored);
    EXPECT_FALSE(decode_jpeg(file)) << "refused unless asked";
    auto decoded = decode_jpeg(file, {.four_components = FourComponents::ToRgb});
    ASSERT_TRUE(decoded) << stored;
    EXPECT_EQ(decoded->channels, 3);
    for (int block = 0; block < 4; ++block) {
      // Away from the strip edges, where compression blurs neighbouring colours. For block 1 this
      // is row 8, column 6: (128 + 6) * 3 = 402.
      const std::size_t at = (8 * 16 + static_cast<std::size_t>(block) * 4 + 2) * 3;  // the middle of each block
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(decoded->samples[at + static_cast<std::size_t>(c)], expected[block][c], 12)
            << stored << " " << block;
    }
  }
  if (!testsupport::corpus_available()) return;
  auto corpus = decode_jpeg(testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_cmyk.jpg"),
                            {.four_components = FourComponents::ToRgb});
  ASSERT_TRUE(corpus);
  EXPECT_EQ(corpus->channels, 3);
}

TEST(Jpeg, AForgedHeaderAllocatesNothingBeyondTheLimit) {
  // A valid 8 x 8 JPEG whose frame header claims 60,000 x 60,000 RGB pixels (10.8 GB of samples).
  auto file = encode_jpeg(gradient(8, 8, 3), 8, 8, 3, 75, 72);
  ASSERT_TRUE(file);
  // The bound keeps the last byte written, at i + 8, inside the file. If no frame marker were
  // found, the file would stay valid and the expectations below would fail.
  for (std::size_t i = 0; i + 8 < file->size(); ++i) {
    if ((*file)[i] == 0xFF && (*file)[i + 1] == 0xC0) {
      const std::uint8_t big[4] = {0xEA, 0x60, 0xEA, 0x60};  // height, width
      // Skips the two marker bytes, the two length bytes and the precision byte. 0xEA60 is 60,000,
      // stored high byte first.
      std::memcpy(file->data() + i + 5, big, 4);
      break;
    }
  }
  EXPECT_FALSE(decode_jpeg(*file));
  // Repeated with an explicit limit of 256 MiB, far below the claimed size, so both the default
  // and a caller's limit are covered.
  EXPECT_FALSE(decode_jpeg(*file, {.four_components = FourComponents::ToRgb, .limit = 256u << 20}));
}

}  // namespace
}  // namespace vellum::images
