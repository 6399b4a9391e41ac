// Image streams to samples and back, reduction and the photographic test.

#include "vellum/images/samples.hpp"

#include <gtest/gtest.h>

#include "vellum/images/jpeg.hpp"

namespace vellum::images {
namespace {

using pdf::Object;

// Checks how images turn into samples and back: which dictionaries decode, how many components a
// colour space has, what the JPEG and Flate encoders write, and how reduction and the photographic
// test behave. image_dict and names build the PDF inputs, while with_distinct_values builds pixels
// with a known number of values. The tests share no state, and the table-driven ones print the
// case name so that a failing row can be found.
pdf::Dictionary image_dict(std::int64_t width, std::int64_t height,
                           std::initializer_list<std::pair<const char*, Object>> more = {}) {
  pdf::Dictionary dict;
  dict.set("Type", Object::name("XObject"));
  dict.set("Subtype", Object::name("Image"));
  dict.set("Width", Object(width));
  dict.set("Height", Object(height));
  // Applied last, so an entry given here replaces the Width or Height set above; the
  // width-by-reference case depends on it.
  for (const auto& [key, value] : more) dict.set(key, value);
  return dict;
}

pdf::Object names(std::initializer_list<const char*> items) {
  pdf::Array array;
  for (const char* item : items) array.push_back(Object::name(item));
  return Object(std::move(array));
}

TEST(ImageDecoding, WhichImagesDecode) {
  // Exactly 10 x 10 pixels x 3 components at 8 bits, so 299 bytes is the smallest shortfall.
  const std::vector<std::uint8_t> rgb300(300, 7);
  struct Case {
    const char* name;
    pdf::Dictionary dict;
    std::size_t length;
    std::optional<std::uint32_t> components;
    bool decodes;
  };
  // A refusal need not mean too few bytes: at 4 bits a row takes 15 bytes and the image 150, so
  // 300 would do. Width 0 comes with the 0 bytes it would need, so the zero itself is refused. A
  // width of 2^32 would become 0 if cut to 32 bits. The call is given no resolver, yet a filter
  // held by reference is accepted and a width held by reference is not.
  const Case cases[] = {
      {"plain 10x10 RGB", image_dict(10, 10, {{"BitsPerComponent", Object(8)}}), 300, 3, true},
      {"one byte short", image_dict(10, 10, {{"BitsPerComponent", Object(8)}}), 299, 3, false},
      {"no BitsPerComponent counts as 8", image_dict(10, 10), 300, 3, true},
      {"a real BitsPerComponent counts as 8", image_dict(10, 10, {{"BitsPerComponent", Object::real(4)}}), 300, 3,
       true},
      {"4 bits", image_dict(10, 10, {{"BitsPerComponent", Object(4)}}), 300, 3, false},
      {"16 bits", image_dict(10, 10, {{"BitsPerComponent", Object(16)}}), 300, 3, false},
      {"1 bit", image_dict(10, 10, {{"BitsPerComponent", Object(1)}}), 300, 3, false},
      {"unknown colour components", image_dict(10, 10), 300, std::nullopt, false},
      {"ImageMask true", image_dict(10, 10, {{"ImageMask", Object(true)}}), 300, 3, false},
      {"ImageMask of another type is ignored", image_dict(10, 10, {{"ImageMask", Object(1)}}), 300, 3, true},
      {"any Decode", image_dict(10, 10, {{"Decode", names({})}}), 300, 3, false},
      {"Flate named in a one-element array", image_dict(10, 10, {{"Filter", names({"FlateDecode"})}}), 300, 3, true},
      {"LZW abbreviated", image_dict(10, 10, {{"Filter", Object::name("LZW")}}), 300, 3, true},
      {"RunLength", image_dict(10, 10, {{"Filter", Object::name("RunLengthDecode")}}), 300, 3, false},
      {"JPX", image_dict(10, 10, {{"Filter", Object::name("JPXDecode")}}), 300, 3, false},
      {"a filter by reference", image_dict(10, 10, {{"Filter", Object(pdf::ObjectRef{5, 0})}}), 300, 3, true},
      {"width 0", image_dict(0, 10), 0, 3, false},
      {"width beyond u32", image_dict(std::int64_t{1} << 32, 1), 300, 3, false},
      {"a width by reference", image_dict(10, 10, {{"Width", Object(pdf::ObjectRef{6, 0})}}), 300, 3, false},
  };
  for (const Case& c : cases) {
    auto decoded = decode_image_xobject(c.dict, std::span(rgb300).first(c.length), c.components);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    if (decoded) {
      EXPECT_EQ(decoded->components, *c.components);
      EXPECT_FALSE(decoded->from_jpeg);
    }
  }
}

TEST(ImageDecoding, JpegDataKeepsItsOwnSize) {
  std::vector<std::uint8_t> samples(100 * 50 * 3, 90);
  auto jpeg = encode_jpeg(samples, 100, 50, 3, 75, 72);
  ASSERT_TRUE(jpeg);
  // The dictionary contradicts the data on purpose: 200x100 at 1 bit with no component count,
  // against a 100x50 JPEG of 3 components. In the two-filter case the bytes passed are already the
  // bare JPEG, so Flate must have been undone before the call.
  for (const Object& filter : {Object::name("DCTDecode"), Object::name("DCT"), names({"FlateDecode", "DCTDecode"})}) {
    auto decoded = decode_image_xobject(image_dict(200, 100, {{"Filter", filter}, {"BitsPerComponent", Object(1)}}),
                                        *jpeg, std::nullopt);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 100u);
    EXPECT_EQ(decoded->height, 50u);
    EXPECT_EQ(decoded->components, 3u);
    EXPECT_TRUE(decoded->from_jpeg);
  }
}

TEST(ColorSpaces, ComponentCounts) {
  pdf::Stream icc2;
  icc2.dict.set("N", Object(2));
  pdf::Stream icc3;
  icc3.dict.set("N", Object(pdf::ObjectRef{9, 0}));
  // The resolver: 7 0 R is an ICC stream with N 2, 8 0 R one whose N is 9 0 R, which holds 3.
  Resolver resolve = [&](const Object& value) -> Object {
    auto ref = value.as_reference();
    if (!ref) return value;
    if (ref->number == 7) return Object(icc2);
    if (ref->number == 8) return Object(icc3);
    if (ref->number == 9) return Object(3);
    if (ref->number == 10) return Object::name("DeviceCMYK");
    return Object();
  };
  pdf::Array iccbased3{Object::name("ICCBased"), Object(pdf::ObjectRef{8, 0})};
  pdf::Array iccbased2{Object::name("ICCBased"), Object(pdf::ObjectRef{7, 0})};
  pdf::Array indexed{Object::name("Indexed"), Object::name("DeviceRGB"), Object(255), Object::literal("")};
  struct Case {
    const char* name;
    Object value;
    std::optional<std::uint32_t> components;
  };
  // The form counts as well as the name: DeviceRGB gives 3 as a bare name but nothing inside an
  // array. ICCBased depends on its stream, where N 3 is accepted and N 2 is not. Indexed gives
  // nothing although its base is DeviceRGB, as its samples are palette indices.
  const Case cases[] = {
      {"DeviceGray", Object::name("DeviceGray"), 1},
      {"G", Object::name("G"), 1},
      {"CalRGB", Object::name("CalRGB"), 3},
      {"RGB", Object::name("RGB"), 3},
      {"CMYK", Object::name("CMYK"), 4},
      {"by reference", Object(pdf::ObjectRef{10, 0}), 4},
      {"Lab", Object::name("Lab"), std::nullopt},
      {"[/CalGray <<>>]", names({"CalGray"}), 1},
      {"[/DeviceRGB]", names({"DeviceRGB"}), std::nullopt},
      {"ICCBased N 3", Object(iccbased3), 3},
      {"ICCBased N 2", Object(iccbased2), std::nullopt},
      {"[/ICCBased]", names({"ICCBased"}), std::nullopt},
      {"Indexed", Object(indexed), std::nullopt},
      {"[]", names({}), std::nullopt},
      {"a number", Object(3), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(color_space_components(c.value, resolve), c.components) << c.name;
}

TEST(ImageEncoding, JpegStreamsNameTheirColourSpace) {
  // The source differs from this 8x8 image in size, depth, filter and colour space, so the checks
  // show which entries are rewritten and that SMask is carried over.
  DecodedImage gray{std::vector<std::uint8_t>(64, 30), 1, 8, 8, false};
  pdf::Dictionary source = image_dict(4, 4,
                                      {{"ColorSpace", names({"ICCBased"})},
                                       {"Filter", Object::name("FlateDecode")},
                                       {"DecodeParms", Object(pdf::Dictionary{})},
                                       {"SMask", Object(pdf::ObjectRef{12, 0})},
                                       {"BitsPerComponent", Object(16)}});
  auto stream = encode_jpeg_stream(source, gray, 75);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->dict.get("Filter")->is_name("DCTDecode"));
  EXPECT_TRUE(stream->dict.get("ColorSpace")->is_name("DeviceGray"));
  EXPECT_EQ(*stream->dict.get("Width"), Object(8));
  EXPECT_EQ(*stream->dict.get("BitsPerComponent"), Object(8));
  EXPECT_FALSE(stream->dict.contains("DecodeParms"));
  EXPECT_EQ(*stream->dict.get("SMask"), Object(pdf::ObjectRef{12, 0}));
  EXPECT_EQ(*stream->dict.get("Length"), Object(static_cast<std::int64_t>(stream->bytes().size())));
  // 8 x 8 x 4 is 256, so the samples are complete and the refusal comes from the component count.
  DecodedImage cmyk{std::vector<std::uint8_t>(256, 30), 4, 8, 8, false};
  EXPECT_FALSE(encode_jpeg_stream(source, cmyk, 75));
}

TEST(ImageEncoding, FlateStreamsKeepTheColourSpace) {
  pdf::Dictionary source =
      image_dict(4, 4, {{"ColorSpace", names({"ICCBased"})}, {"Filter", Object::name("DCTDecode")}});
  DecodedImage flat{std::vector<std::uint8_t>(3000, 30), 3, 100, 10, false};
  pdf::Stream packed = encode_flate_image(source, flat);
  EXPECT_TRUE(packed.dict.get("Filter")->is_name("FlateDecode"));
  EXPECT_EQ(*packed.dict.get("ColorSpace"), names({"ICCBased"}));
  EXPECT_LT(packed.bytes().size(), 3000u);
  // Samples that do not deflate 20 bytes below their length stay unfiltered.
  std::vector<std::uint8_t> noise;
  // The fixed seed gives the same bytes on every run. Unsigned arithmetic wraps modulo 2^32, and
  // the shift takes bits 23 to 30 because the low bits of such a generator repeat after short
  // periods.
  std::uint32_t state = 99;
  for (int i = 0; i < 300; ++i)
    noise.push_back(static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 23));
  pdf::Stream raw = encode_flate_image(source, DecodedImage{noise, 3, 10, 10, false});
  EXPECT_FALSE(raw.dict.contains("Filter"));
  EXPECT_EQ(raw.bytes(), noise);
  EXPECT_EQ(*raw.dict.get("Length"), Object(300));
}

TEST(Reduction, AxisWeights) {
  // Each target pixel covers 1.5 source pixels. The first takes all of pixel 0 and half of pixel
  // 1, giving 1/1.5 = 2/3 and 0.5/1.5 = 1/3; the second mirrors it, starting at pixel 1.
  auto table = area_average_weights(3, 2);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].first, 0u);
  ASSERT_EQ(table[0].weights.size(), 2u);
  EXPECT_FLOAT_EQ(table[0].weights[0], 2.0f / 3);
  EXPECT_FLOAT_EQ(table[0].weights[1], 1.0f / 3);
  EXPECT_EQ(table[1].first, 1u);
  EXPECT_FLOAT_EQ(table[1].weights[0], 1.0f / 3);
  EXPECT_FLOAT_EQ(table[1].weights[1], 2.0f / 3);
  // 1000 / 7 is not whole, so spans split source pixels; weights that did not sum to 1 would
  // change the brightness.
  for (const AxisWeights& entry : area_average_weights(1000, 7)) {
    float sum = 0;
    for (float w : entry.weights) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
}

TEST(Reduction, AveragesAndClampsItsTargets) {
  DecodedImage row{{0, 100, 200}, 1, 3, 1, true};
  // 100 x 1/3 = 33.3 rounds to 33, and 100 x 1/3 + 200 x 2/3 = 166.7 rounds to 167.
  DecodedImage two = downsample_area_average(row, 2, 1);
  EXPECT_EQ(two.samples, (std::vector<std::uint8_t>{33, 167}));
  EXPECT_TRUE(two.from_jpeg);
  // Targets are held between 1 and the source size: 0x0 yields one pixel with the mean 100, and
  // 50x9 below leaves the row at 3x1.
  DecodedImage one = downsample_area_average(row, 0, 0);
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.height, 1u);
  EXPECT_EQ(one.samples, (std::vector<std::uint8_t>{100}));
  DecodedImage same = downsample_area_average(row, 50, 9);
  EXPECT_EQ(same.width, 3u);
  EXPECT_EQ(same.height, 1u);
  EXPECT_EQ(same.samples, row.samples);
  // Two RGB pixels a row, two rows, to one pixel.
  DecodedImage square{{0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255}, 3, 2, 2, false};
  // Red and blue each sum to 510, and 510 / 4 = 127.5 rounds up to 128; green is 255 / 4 = 63.75,
  // so 64.
  EXPECT_EQ(downsample_area_average(square, 1, 1).samples, (std::vector<std::uint8_t>{128, 64, 128}));
}

// Pixels cycle through the values 0 to distinct - 1, with the low byte in the first component and
// the high byte in the others. Value 256 becomes (0, 1, 1), distinct from value 0. With one
// component the high byte is lost, so distinct must not exceed 256 there, and pixels must be at
// least distinct.
DecodedImage with_distinct_values(std::uint32_t components, std::uint32_t distinct, std::uint32_t pixels) {
  DecodedImage image;
  image.components = components;
  image.width = pixels;
  image.height = 1;
  for (std::uint32_t p = 0; p < pixels; ++p) {
    const std::uint32_t value = p % distinct;
    for (std::uint32_t c = 0; c < components; ++c)
      image.samples.push_back(static_cast<std::uint8_t>(c == 0 ? value % 256 : value / 256));
  }
  return image;
}

TEST(Photographic, CountsDistinctValues) {
  // The limits are exclusive: 128 gray values or 256 RGB colours are still not photographic, one
  // more is.
  EXPECT_FALSE(looks_photographic(with_distinct_values(1, 128, 32767)));
  EXPECT_TRUE(looks_photographic(with_distinct_values(1, 129, 32767)));
  EXPECT_FALSE(looks_photographic(with_distinct_values(3, 256, 32767)));
  EXPECT_TRUE(looks_photographic(with_distinct_values(3, 257, 32767)));
  // A single distinct value would fail the count, so the answer rests on from_jpeg alone.
  DecodedImage flat{std::vector<std::uint8_t>(16, 0), 1, 4, 4, true};
  EXPECT_TRUE(looks_photographic(flat)) << "JPEG-born images are photographic";
}

}  // namespace
}  // namespace vellum::images
