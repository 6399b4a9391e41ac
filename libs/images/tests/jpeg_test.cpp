#include "vellum/images/jpeg.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::images {
namespace {

using testsupport::run_command;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A smooth picture, so a JPEG at quality 90 stays close to it.
Bytes gradient(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  Bytes samples(static_cast<std::size_t>(width) * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint8_t c = 0; c < channels; ++c)
        samples[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>((x * 255 / width + y * 255 / height * c) / (c + 1));
  return samples;
}

double psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / static_cast<double>(a.size());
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
    EXPECT_GE(psnr(samples, back->samples), 32.0) << int(channels);
  }
}

TEST(Jpeg, JfifHeaderCarriesTheDensityInInches) {
  TempDir dir;
  struct Case {
    std::uint32_t dpi;
    const char* expected;
  };
  for (const Case& c : {Case{300, "300"}, Case{72, "72"}, Case{100000, "65535"}}) {
    auto file = encode_jpeg(gradient(8, 8, 3), 8, 8, 3, 90, c.dpi);
    ASSERT_TRUE(file);
    testsupport::write_bytes(dir / "a.jpg", *file);
    auto tags = run_command({"exiftool", "-s", "-s", "-s", "-JFIF:XResolution", "-JFIF:YResolution",
                             "-JFIF:ResolutionUnit", "-EXIF:all", "-ICC_Profile:all", (dir / "a.jpg").string()});
    ASSERT_EQ(tags.exit_code, 0) << tags.err;
    EXPECT_EQ(tags.out, std::string(c.expected) + "\n" + c.expected + "\ninches\n") << c.dpi;
  }
}

TEST(Jpeg, RefusesSizesJpegCannotHold) {
  EXPECT_FALSE(encode_jpeg({}, 0, 5, 3, 90, 72));
  EXPECT_FALSE(encode_jpeg(Bytes(70000 * 3), 70000, 1, 3, 90, 72));
  EXPECT_FALSE(encode_jpeg(Bytes(11), 2, 2, 3, 90, 72));
  EXPECT_FALSE(encode_jpeg(Bytes(16), 2, 2, 4, 90, 72));
  EXPECT_FALSE(decode_jpeg(Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_FALSE(decode_jpeg(Bytes{0x89, 'P', 'N', 'G'}));
}

TEST(Jpeg, CorpusCmykIsNotDecoded) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  EXPECT_FALSE(decode_jpeg(testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_cmyk.jpg")));
  auto colour = decode_jpeg(testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_color.jpg"));
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->channels, 3);
}

}  // namespace
}  // namespace vellum::images
