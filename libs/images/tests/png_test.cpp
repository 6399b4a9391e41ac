/*
 * Checks the PNG encoder and decoder against each other and against outside tools. Encoded samples
 * must decode back exactly, pngcheck examines an encoded file, and Pillow gives the reference
 * samples for corpus pictures. Files the encoder never produces are built by a short Python script
 * and then decoded. The last test feeds the decoder damaged, foreign and oversized files, which
 * must all be refused.
 */
#include "vellum/images/png.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::images {
namespace {

using testsupport::run_command;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// 37 shares no factor with 256, so every byte value appears once before the sequence repeats, and
// a shifted or swapped sample shows up.
Bytes ramp(std::size_t count) {
  Bytes samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint8_t>((i * 37) % 256);
  return samples;
}

// Pillow's reading of a file as raw samples in mode ("RGBA" or "LA"), hex-encoded: the
// reference decoder.
std::string pillow_samples(const std::filesystem::path& file, const std::string& mode) {
  // A palette picture with transparency goes through RGBA first, so that its transparency becomes
  // alpha before the final conversion. A failed run is reported but still returns whatever was
  // printed.
  auto read = run_command({"/usr/bin/python3", "-c",
                           "import sys\nfrom PIL import Image\n"
                           "im = Image.open(sys.argv[1]); im.load()\n"
                           "if im.mode == 'P' and 'transparency' in im.info: im = im.convert('RGBA')\n"
                           "sys.stdout.write(im.convert(sys.argv[2]).tobytes().hex())",
                           file.string(), mode});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  return read.out;
}

// High digit first and in lower case, to match the output of Python's hex(): 0xAF becomes "af".
std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Writes a PNG by hand (Python's zlib), so the decoder meets what our encoder never writes:
// 16-bit samples, tRNS chunks, interlacing.
Bytes handmade_png(const TempDir& dir, const std::string& python_rows) {
  // Every call writes the same name, so a second call with the same dir replaces the first file;
  // the bytes are read back before that can happen.
  const auto file = dir / "made.png";
  // python_rows has to define ihdr, raw and extra. raw holds the uncompressed rows, each starting
  // with its filter byte. extra goes between the header and the pixel data, where a tRNS chunk
  // must stand.
  const std::string script = R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
)" + python_rows + R"(
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)";
  auto made = run_command({"/usr/bin/python3", "-c", script, file.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return testsupport::read_bytes(file);
}

// The decoder returns only two or four channels, so the comparison maps each pixel from its input
// layout to the wider output layout.
TEST(Png, EncodedSamplesDecodeBackForEveryChannelCount) {
  for (PngRows rows : {PngRows::Adaptive, PngRows::Unfiltered})
    for (std::uint8_t channels = 1; channels <= 4; ++channels) {
      SCOPED_TRACE(rows == PngRows::Adaptive ? "adaptive rows" : "unfiltered rows");
      const Bytes samples = ramp(17u * 5u * channels);
      auto file = encode_png(samples, 17, 5, channels, {.rows = rows});
      ASSERT_TRUE(file) << int(channels);
      auto back = decode_png(*file);
      ASSERT_TRUE(back) << int(channels);
      EXPECT_EQ(back->width, 17u);
      EXPECT_EQ(back->height, 5u);
      // Gray comes back as gray-alpha, colour as RGBA, with alpha 255 where there was none.
      const bool colour = channels >= 3;
      const std::uint8_t out_channels = colour ? 4 : 2;
      ASSERT_EQ(back->channels, out_channels);
      for (std::size_t p = 0; p < 17u * 5u; ++p) {
        for (std::uint8_t c = 0; c < (colour ? 3 : 1); ++c)
          ASSERT_EQ(back->samples[p * out_channels + c], samples[p * channels + c]) << int(channels) << " " << p;
        // Two and four channels carry alpha as their last sample; one and three have none and must
        // come back opaque.
        const std::uint8_t alpha = channels % 2 == 0 ? samples[p * channels + channels - 1] : 255;
        ASSERT_EQ(back->samples[p * out_channels + out_channels - 1], alpha) << int(channels) << " " << p;
      }
    }
}

TEST(Png, EncoderRefusesWrongBuffers) {
  // 2 x 2 RGB needs 12 bytes, so 11 is a mismatch. In the next two calls the length agrees with
  // the sizes, so only the zero sides and the fifth channel can cause the refusal.
  EXPECT_FALSE(encode_png(ramp(11), 2, 2, 3));
  EXPECT_FALSE(encode_png({}, 0, 0, 3));
  EXPECT_FALSE(encode_png(ramp(10), 2, 1, 5));
}

TEST(Png, EncodedFileIsCleanAndHasNoAncillaryChunks) {
  TempDir dir;
  // Passes no options, so this checks the file written with the defaults.
  auto file = encode_png(ramp(64u * 32u * 3u), 64, 32, 3);
  ASSERT_TRUE(file);
  testsupport::write_bytes(dir / "a.png", *file);
  auto checked = run_command({"pngcheck", "-v", (dir / "a.png").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  // Extra chunks would add bytes, and the colour ones could change how viewers show the samples.
  for (const char* chunk : {"gAMA", "sRGB", "pHYs", "tEXt", "tIME", "iCCP"})
    EXPECT_EQ(checked.out.find(chunk), std::string::npos) << chunk << "\n" << checked.out;
  EXPECT_NE(checked.out.find("64 x 32 image, 24-bit RGB, non-interlaced"), std::string::npos) << checked.out;
}

TEST(Png, CorpusPicturesDecodeAsPillowReadsThem) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* file;
    const char* mode;  // what Pillow converts to for the comparison
    std::uint8_t channels;
  };
  for (const Case& c :
       {Case{"images/ocrmypdf-baiona_colormapped.png", "RGBA", 4}, Case{"images/ocrmypdf-typewriter.png", "RGBA", 4},
        Case{"images/ocrmypdf-baiona_alpha.png", "RGBA", 4}, Case{"images/pikepdf-pike-cartoon.png", "RGBA", 4},
        Case{"images/samplefiles-smile.png", "RGBA", 4}}) {
    const auto path = testsupport::corpus_dir() / c.file;
    auto decoded = decode_png(testsupport::read_bytes(path));
    ASSERT_TRUE(decoded) << c.file;
    EXPECT_EQ(decoded->channels, c.channels) << c.file;
    // Compared exactly and not within a tolerance, since PNG is lossless. Hex text keeps a failure
    // message readable.
    EXPECT_EQ(hex(decoded->samples), pillow_samples(path, c.mode)) << c.file;
  }
}

TEST(Png, SixteenBitTransparencyAndInterlacedFilesDecode) {
  TempDir dir;
  // 16-bit RGB, 2 x 1: samples scale to 8 bits with rounding (0x8080 -> 0x80, 0xFFFF -> 0xFF).
  auto wide = decode_png(handmade_png(dir, R"(
ihdr = struct.pack('>IIBBBBB', 2, 1, 16, 2, 0, 0, 0)
raw = b'\x00' + bytes([0x80,0x80, 0,0, 0xff,0xff,  0x12,0x34, 0xff,0xff, 0,0])
extra = b''
)"));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->channels, 4);
  // The 16-bit sample 0x1234 scales to 0x12, and each pixel gains an alpha of 0xFF because the
  // file has none.
  EXPECT_EQ(wide->samples, (Bytes{0x80, 0x00, 0xFF, 0xFF, 0x12, 0xFF, 0x00, 0xFF}));

  // Gray 8-bit with a tRNS colour: that gray becomes transparent.
  auto keyed = decode_png(handmade_png(dir, R"(
ihdr = struct.pack('>IIBBBBB', 3, 1, 8, 0, 0, 0, 0)
raw = b'\x00' + bytes([10, 20, 10])
extra = chunk(b'tRNS', struct.pack('>H', 10))
)"));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->channels, 2);
  // Both pixels of value 10 get alpha 0 but keep their gray; 20 does not match the tRNS value and
  // stays opaque.
  EXPECT_EQ(keyed->samples, (Bytes{10, 0, 20, 255, 10, 0}));

  // Interlaced (Adam7) 1-bit gray 3 x 1: 1 0 1 as the reference sees it.
  const Bytes interlaced = handmade_png(dir, R"(
ihdr = struct.pack('>IIBBBBB', 3, 1, 1, 0, 0, 0, 1)
# Adam7 passes of a 3 x 1 image: pass 1 holds x=0, pass 6 holds x=1, pass 2 holds nothing
# (starts at x=4), pass 4 holds x=2? (starts at 2, step 4): rows of pass 1, 4, 6.
raw = b'\x00\x80' + b'\x00\x80' + b'\x00\x00'
extra = b''
)");
  testsupport::write_bytes(dir / "i.png", interlaced);
  auto adam = decode_png(interlaced);
  ASSERT_TRUE(adam);
  // Three pixels are spread over separate passes, so a decoder that read them in file order would
  // give 1 1 0 and not 1 0 1.
  EXPECT_EQ(hex(adam->samples), pillow_samples(dir / "i.png", "LA"));
}

TEST(Png, RefusesDamagedAndOversizedFiles) {
  TempDir dir;
  auto good = encode_png(ramp(40u * 40u * 3u), 40, 40, 3);
  ASSERT_TRUE(good);
  // Keeps the signature and header but cuts the data short, so the failure comes from the read
  // callback running out of bytes.
  Bytes truncated(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(good->size() / 2));
  EXPECT_FALSE(decode_png(truncated));
  // Ten bytes, enough to pass the length test, so the signature comparison is what refuses it.
  EXPECT_FALSE(decode_png(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}));
  // Only the signature: it passes the first check and fails when libpng asks for the first chunk.
  EXPECT_FALSE(decode_png(Bytes(good->begin(), good->begin() + 8)));
  // 100000 x 100000 RGBA would need 40 GB: refused from the header, before any allocation.
  auto huge = decode_png(handmade_png(dir, R"(
ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 6, 0, 0, 0)
raw = b'\x00' * 10
extra = b''
)"));
  // raw holds only 10 bytes, so the file would fail later anyway; the header check is what keeps
  // the large buffer from being requested.
  EXPECT_FALSE(huge);
}

}  // namespace
}  // namespace vellum::images
