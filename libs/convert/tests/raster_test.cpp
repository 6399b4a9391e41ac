// Page images: flattening, the PNG resolution chunk, JPEG density, colour types.
#include "vellum/convert/raster.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include "vellum/images/png.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::convert {
namespace {

using testsupport::run_command;
using testsupport::TempDir;

TEST(Raster, FlatteningOntoWhite) {
  // Five whole pixels and two stray bytes, which the result drops: 22 bytes in, 15 out. The third
  // pixel gives (128 * 200 + 255 * 127) / 255 = 227, with the fraction cut off.
  const Bytes rgba{0, 0, 0, 0, 0, 0, 0, 128, 200, 200, 200, 128, 0, 0, 0, 1, 9, 8, 7, 255, 1, 2};
  EXPECT_EQ(flatten_onto_white(rgba), (Bytes{255, 255, 255, 127, 127, 127, 227, 227, 227, 254, 254, 254, 9, 8, 7}));
  // Every alpha with every colour value, against the blend worked out here.
  Bytes every;
  // 65536 pixels: the first channel takes every value, the second runs the opposite way, and the
  // third stays 0.
  for (unsigned alpha = 0; alpha < 256; ++alpha)
    for (unsigned c = 0; c < 256; ++c)
      every.insert(every.end(), {std::uint8_t(c), std::uint8_t(255 - c), 0, std::uint8_t(alpha)});
  const Bytes flat = flatten_onto_white(every);
  ASSERT_EQ(flat.size(), every.size() / 4 * 3);
  for (std::size_t p = 0; p < every.size() / 4; ++p)
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned alpha = every[p * 4 + 3];
      ASSERT_EQ(flat[p * 3 + c], (alpha * every[p * 4 + c] + 255 * (255 - alpha)) / 255) << p << " " << c;
    }
}

// A page image's rows go unfiltered (filter type 0 on every row, as pngcheck reads them), and the
// file decodes to the page flattened onto white.
TEST(Raster, PagePngRowsAreUnfilteredAndDecodeToThePage) {
  TempDir dir;
  constexpr std::uint32_t kWidth = 64, kHeight = 48;
  Bytes page(kWidth * kHeight * 4, 255);
  // Stripes, a ramp and half-transparent pixels: rows the adaptive filters would take Sub or Up for.
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* px = &page[(y * kWidth + x) * 4];
      // With 64 columns and 48 rows the ramps end at 252 and 235, so neither wraps round.
      px[0] = static_cast<std::uint8_t>(x * 4);
      px[1] = static_cast<std::uint8_t>(y * 5);
      px[2] = static_cast<std::uint8_t>((x / 8) % 2 ? 30 : 220);
      // The leftmost eight columns are half transparent, so the decoded file matches only if the
      // page was flattened before encoding.
      px[3] = static_cast<std::uint8_t>(x < 8 ? 128 : 255);
    }
  auto png = encode_page_image(page, kWidth, kHeight, PageImageFormat::Png, 150);
  ASSERT_TRUE(png);
  testsupport::write_bytes(dir / "p.png", *png);
  auto checked = run_command({"pngcheck", "-vv", (dir / "p.png").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  const auto filters = checked.out.find("row filters");
  ASSERT_NE(filters, std::string::npos) << checked.out;
  // pngcheck prints a legend with digits of its own before the colon and a summary in brackets
  // after the list. Searching for the bracket from the colon onwards leaves just the filter
  // digits, one for each row.
  const auto listed = checked.out.find(':', filters);
  const auto end = checked.out.find('(', listed);
  ASSERT_NE(end, std::string::npos) << checked.out;
  std::size_t rows = 0;
  for (char c : checked.out.substr(listed + 1, end - listed - 1)) {
    if (c < '0' || c > '9') continue;
    EXPECT_EQ(c, '0') << checked.out;
    ++rows;
  }
  EXPECT_EQ(rows, kHeight);
  auto back = images::decode_png(*png);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, kWidth);
  ASSERT_EQ(back->height, kHeight);
  const Bytes flat = flatten_onto_white(page);
  // The decoded samples have four channels a pixel and the flattened page three, hence the two
  // strides.
  for (std::size_t p = 0; p < std::size_t{kWidth} * kHeight; ++p)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(back->samples[p * 4 + c], flat[p * 3 + c]) << p;
}

TEST(Raster, PhysicalSizeChunkFollowsTheHeader) {
  auto png = encode_rgba_png(Bytes(4 * 4, 255), 2, 2, false, 0);
  ASSERT_TRUE(png);
  const Bytes with = insert_png_phys(*png, 300);
  ASSERT_EQ(with.size(), png->size() + 21);
  // The header chunk ends at byte 33: 8 bytes of signature, then 4 of length, 4 of type, 13 of
  // data and 4 of CRC. The inserted chunk takes the next 21: 4 + 4 + 9 + 4.
  const Bytes chunk(with.begin() + 33, with.begin() + 54);
  // 300 dpi is 300 / 0.0254 = 11811 pixels per metre, 0x2E23, written for both axes; the final 1
  // says that the unit is the metre.
  Bytes expected{0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};
  // A PNG chunk's CRC covers its type and data but not its length, so it starts at offset 4 and
  // spans 4 + 9 bytes.
  const auto crc = static_cast<std::uint32_t>(crc32(0, expected.data() + 4, 13));
  for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<std::uint8_t>(crc >> shift));
  EXPECT_EQ(chunk, expected);
  struct Case {
    std::uint32_t dpi;
    std::uint32_t per_metre;
  };
  // The values are rounded to the nearest whole number: 72 dpi is 2834.65 per metre and becomes
  // 2835, while 600 dpi is 23622.05 and becomes 23622.
  for (const Case& c : {Case{72, 2835}, Case{96, 3780}, Case{600, 23622}}) {
    const Bytes b = insert_png_phys(*png, c.dpi);
    // Byte 41 is where the chunk's data begins, after its length and type at 33 to 40.
    EXPECT_EQ((b[41] << 24) | (b[42] << 16) | (b[43] << 8) | b[44], static_cast<int>(c.per_metre)) << c.dpi;
  }
  // One byte short of a signature and a full header chunk, so there is no place to insert after
  // and the input comes back unchanged.
  const Bytes short_one(png->begin(), png->begin() + 32);
  EXPECT_EQ(insert_png_phys(short_one, 300), short_one);
  Bytes not_ihdr = *png;
  // Byte 12 is the first letter of the first chunk's type; without IHDR there, nothing is
  // inserted.
  not_ihdr[12] = 'X';
  EXPECT_EQ(insert_png_phys(not_ihdr, 300), not_ihdr);
}

TEST(Raster, RgbaPngKeepsTransparencyOnlyWhenThereIsSome) {
  Bytes opaque(3 * 2 * 4, 255);
  auto rgb = encode_rgba_png(opaque, 3, 2, false, 0);
  ASSERT_TRUE(rgb);
  EXPECT_EQ((*rgb)[25], 2);  // IHDR colour type: truecolour
  // Byte 7 is the second pixel's alpha. A single value just below 255 is enough to switch the file
  // to colour type 6, truecolour with alpha.
  opaque[7] = 254;
  auto rgba = encode_rgba_png(opaque, 3, 2, false, 0);
  ASSERT_TRUE(rgba);
  EXPECT_EQ((*rgba)[25], 6);
  // A buffer one byte too small for its dimensions is refused.
  EXPECT_FALSE(encode_rgba_png(Bytes(3 * 2 * 4 - 1), 3, 2, false, 0));
  auto dense = encode_rgba_png(opaque, 3, 2, true, 150);
  ASSERT_TRUE(dense);
  EXPECT_EQ(std::string(dense->begin() + 37, dense->begin() + 41), "pHYs");
}

TEST(Raster, PageImagesCarryTheirResolution) {
  TempDir dir;
  Bytes page(40 * 30 * 4, 0);
  for (std::size_t i = 0; i < page.size(); i += 4) page[i] = static_cast<std::uint8_t>(i % 256), page[i + 3] = 255;
  auto png = encode_page_image(page, 40, 30, PageImageFormat::Png, 300);
  ASSERT_TRUE(png);
  testsupport::write_bytes(dir / "p.png", *png);
  auto checked = run_command({"pngcheck", "-v", (dir / "p.png").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  const auto ihdr = checked.out.find("chunk IHDR");
  // The PNG format requires pHYs to come before the first IDAT, which the two order checks below
  // confirm.
  const auto phys = checked.out.find("chunk pHYs");
  const auto idat = checked.out.find("chunk IDAT");
  ASSERT_NE(phys, std::string::npos) << checked.out;
  EXPECT_LT(ihdr, phys);
  EXPECT_LT(phys, idat);
  EXPECT_NE(checked.out.find("11811 pixels/meter (300 dpi)"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("24-bit RGB"), std::string::npos);

  // JFIF stores density in 16 bits, so 70000 has to be capped at 65535 rather than wrap round to
  // 4464.
  for (std::uint32_t dpi : {150u, 70000u}) {
    auto jpeg = encode_page_image(page, 40, 30, PageImageFormat::Jpeg, dpi);
    ASSERT_TRUE(jpeg);
    testsupport::write_bytes(dir / "p.jpg", *jpeg);
    auto tags = run_command({"exiftool", "-s3", "-JFIF:XResolution", "-JFIF:ResolutionUnit", (dir / "p.jpg").string()});
    EXPECT_EQ(tags.out, (dpi == 150 ? std::string("150") : std::string("65535")) + "\ninches\n");
  }
}

TEST(Raster, VeryTallPagesFitPngButNotJpeg) {
  // JPEG keeps its height in 16 bits, so 70000 rows cannot be written; PNG has 32-bit fields for
  // its dimensions.
  const Bytes tall(1 * 70000 * 4, 255);
  EXPECT_TRUE(encode_page_image(tall, 1, 70000, PageImageFormat::Png, 72));
  EXPECT_FALSE(encode_page_image(tall, 1, 70000, PageImageFormat::Jpeg, 72));
  // A 1 by 2 page needs 8 bytes, so 7 are refused.
  EXPECT_FALSE(encode_page_image(Bytes(7), 1, 2, PageImageFormat::Png, 72));
}

}  // namespace
}  // namespace vellum::convert
