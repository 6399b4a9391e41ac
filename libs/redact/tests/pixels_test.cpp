// Image samples under redaction areas: which samples take the fill, what each kind of image
// becomes, and the images (with masks of every kind) that cannot be redacted and go instead.
#include <gtest/gtest.h>

#include "image_fill.hpp"
#include "redact_fixtures.hpp"
#include "vellum/images/jpeg.hpp"
#include "vellum/images/samples.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/redact/pixels.hpp"

namespace vellum::redact {
namespace {

pdf::Dictionary image_dict(int w, int h, const char* space, int bits = 8) {
  pdf::Dictionary d;
  d.set("Type", pdf::Object::name("XObject"));
  d.set("Subtype", pdf::Object::name("Image"));
  d.set("Width", pdf::Object(w));
  d.set("Height", pdf::Object(h));
  d.set("ColorSpace", pdf::Object::name(space));
  d.set("BitsPerComponent", pdf::Object(bits));
  return d;
}

std::vector<std::uint8_t> samples_of(const pdf::Stream& stream, std::optional<std::uint32_t> components) {
  pdf::Document none;
  auto data = pdf::decode_stream(none, stream);
  auto image = images::decode_image_xobject(stream.dict, data ? *data : stream.bytes(), components);
  return image ? image->samples : std::vector<std::uint8_t>{};
}

TEST(RedactImagePixels, TouchedSamplesTakeTheFillWhole) {
  // 2 x 2 RGB: the top right quarter is row 0, column 1.
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Area quarter[] = {{0.5, 0.5, 1, 1}};
  auto out = redact_image_pixels(image_dict(2, 2, "DeviceRGB"), rgb, quarter, 3, false);
  ASSERT_TRUE(out);
  EXPECT_EQ(samples_of(*out, 3), (std::vector<std::uint8_t>{1, 2, 3, 255, 255, 255, 7, 8, 9, 10, 11, 12}));
  EXPECT_TRUE(out->dict.get("ColorSpace")->is_name("DeviceRGB"));
  // A quarter of a sample's width takes the whole column; CMYK and soft masks take 0.
  const std::vector<std::uint8_t> cmyk(4 * 4, 9);
  const Area sliver[] = {{0.1, 0, 0.2, 1}};
  auto ink = redact_image_pixels(image_dict(4, 1, "DeviceCMYK"), cmyk, sliver, 4, false);
  ASSERT_TRUE(ink);
  EXPECT_EQ(samples_of(*ink, 4), (std::vector<std::uint8_t>{0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
  const std::vector<std::uint8_t> alpha(4, 200);
  auto mask = redact_image_pixels(image_dict(4, 1, "DeviceGray"), alpha, sliver, 1, true);
  ASSERT_TRUE(mask);
  EXPECT_EQ(samples_of(*mask, 1), (std::vector<std::uint8_t>{0, 200, 200, 200}));
  // Outside the unit square nothing changes, and the image is still written anew.
  const Area outside[] = {{2, 2, 3, 3}};
  auto same = redact_image_pixels(image_dict(2, 2, "DeviceRGB"), rgb, outside, 3, false);
  ASSERT_TRUE(same);
  EXPECT_EQ(samples_of(*same, 3), rgb);
}

TEST(RedactImagePixels, AJpegIsRedactedOnlyInAColourSpaceOfItsOwnComponentCount) {
  const std::vector<std::uint8_t> rgb(16 * 16 * 3, 128);
  auto file = images::encode_jpeg(rgb, 16, 16, 3, 90, 72);
  ASSERT_TRUE(file);
  pdf::Dictionary dict = image_dict(16, 16, "DeviceRGB");
  dict.set("Filter", pdf::Object::name("DCTDecode"));
  const Area half[] = {{0, 0, 0.5, 1}};
  auto out = redact_image_pixels(dict, *file, half, 3, false);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->dict.get("Filter")->is_name("DCTDecode"));
  const auto samples = samples_of(*out, 3);
  ASSERT_EQ(samples.size(), rgb.size());
  EXPECT_GT(samples[0], 250);            // left half white
  EXPECT_NEAR(samples[15 * 3], 128, 8);  // right half as it was, give or take the new JPEG
  // One component fewer or a colour space the encoder cannot keep: no redaction.
  EXPECT_FALSE(redact_image_pixels(dict, *file, half, std::nullopt, false));
  EXPECT_FALSE(redact_image_pixels(dict, *file, half, 1, false));
}

TEST(RedactImagePixels, ImagesThatCannotBeDecodedAnswerNothing) {
  const std::vector<std::uint8_t> one_bit(1, 0xAA);
  const Area all[] = {{0, 0, 1, 1}};
  EXPECT_FALSE(redact_image_pixels(image_dict(8, 1, "DeviceGray", 1), one_bit, all, 1, false));
  pdf::Dictionary stencil = image_dict(8, 1, "DeviceGray", 1);
  stencil.set("ImageMask", pdf::Object(true));
  EXPECT_FALSE(redact_image_pixels(stencil, one_bit, all, std::nullopt, false));
  pdf::Dictionary jpx = image_dict(1, 1, "DeviceGray");
  jpx.set("Filter", pdf::Object::name("JPXDecode"));
  EXPECT_FALSE(redact_image_pixels(jpx, std::vector<std::uint8_t>{1}, all, 1, false));
}

// A page drawing image 20 (4 x 4 gray holding "SECRET!!" bytes in its top rows) over
// [100, 100, 140, 140], with extra entries on the image and extra objects.
doc::DocModel image_page(const std::string& image_entries, std::vector<test::ts::NumberedObject> extra = {}) {
  const std::string samples = "SECRET!!zzzzzzzz";
  extra.push_back({20,
                   "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 " +
                       image_entries + " /Length ? >>\nstream\n" + samples + "\nendstream"});
  return test::load(
      test::one_page("q 40 0 0 40 100 100 cm /Im Do Q", "/Resources << /XObject << /Im 20 0 R >> >>", extra));
}

std::optional<pdf::ObjectRef> drawn_image(const doc::DocModel& model) {
  const pdf::Dictionary page = test::page(model, 0);
  const pdf::Dictionary* xobjects = page.dict_at(model.document, "Resources")->dict_at(model.document, "XObject");
  return xobjects ? xobjects->ref_at("Im") : std::nullopt;
}

TEST(RedactImageXObject, CoveredRowsAreWhiteInANewImageAndTheOldOneLeavesTheFile) {
  auto model = image_page("");
  auto count = redact_area(model, 0, {90, 115, 150, 150}, {0, 0, 0});  // the top two rows
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  const auto image = drawn_image(model);
  ASSERT_TRUE(image);
  EXPECT_NE(*image, (pdf::ObjectRef{20, 0}));
  EXPECT_NE(test::page_text(model, 0).find("/Im Do"), std::string::npos);
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
}

// Masks of any depth are redacted with their image; one that cannot be (samples the object
// model does not decode) takes the image with it.
TEST(RedactImageXObject, MasksAreRedactedWithTheImageOrTakeItWithThem) {
  const std::string gray_mask =
      "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length ? >>\nstream\nSECRETSECRET!!!!\nendstream";
  const std::string bit_mask =
      "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
      "/BitsPerComponent 1 /Length ? >>\nstream\nSECR\nendstream";
  struct Row {
    const char* what;
    std::string entries;
    std::string mask;
    bool redacted;  // else the draw went
  };
  const std::string jbig2_mask =
      "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
      "/BitsPerComponent 1 /Filter /JBIG2Decode /Length ? >>\nstream\nSECR\nendstream";
  const std::string stencil =
      "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true /Length ? >>\n"
      "stream\nSECR\nendstream";
  const Row rows[] = {
      {"8-bit soft mask", "/SMask 21 0 R", gray_mask, true},   {"1-bit soft mask", "/SMask 21 0 R", bit_mask, true},
      {"stencil mask stream", "/Mask 21 0 R", stencil, true},  {"colour-key mask", "/Mask [0 10]", "", true},
      {"JBIG2 soft mask", "/SMask 21 0 R", jbig2_mask, false},
  };
  for (const Row& row : rows) {
    std::vector<test::ts::NumberedObject> extra;
    if (!row.mask.empty()) extra.push_back({21, row.mask});
    auto model = image_page(row.entries, extra);
    ASSERT_TRUE(redact_area(model, 0, {90, 110, 150, 150}, {1, 1, 1})) << row.what;
    const bool drawn = test::page_text(model, 0).find("/Im Do") != std::string::npos;
    EXPECT_EQ(drawn, row.redacted) << row.what;
    EXPECT_FALSE(test::saved_file_holds(model, "SECRET")) << row.what;
    if (row.redacted && row.entries == "/Mask [0 10]") {
      EXPECT_TRUE(test::dict(model, *drawn_image(model)).array_at(model.document, "Mask")) << row.what;
    }
  }
}

// What the covered samples become, by colour space, depth and Decode: no ink as the image draws
// it, nothing painted through a stencil mask, no opacity in a soft mask.
TEST(CoveredSampleValues, NoInkInEveryColourSpace) {
  auto model =
      test::load(test::one_page("", "",
                                {{20, "<< /N 3 /Alternate /DeviceRGB /Length ? >>\nstream\nx\nendstream"},
                                 {21, "<< /Length ? >>\nstream\n\x10\x10\x10\xF8\xF0\xE0\x80\x80\x80\nendstream"}}));
  auto parse = [](const std::string& text) {
    auto ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    pdf::Object value =
        ops && !ops->empty() && !(*ops)[0].operands.empty() ? (*ops)[0].operands[0] : pdf::Object(pdf::Null{});
    // Content holds no references: /Ref20 stands for 20 0 R.
    if (pdf::Array* array = value.as_array_mut()) {
      for (pdf::Object& element : *array) {
        if (const pdf::Name* name = element.as_name(); name && name->bytes.starts_with("Ref"))
          element = pdf::Object(pdf::ObjectRef{static_cast<std::uint32_t>(std::stoul(name->bytes.substr(3))), 0});
      }
    }
    return value;
  };
  struct Row {
    const char* space;  // the ColorSpace value ("" for none: a mask)
    const char* decode;
    detail::ImageRole role;
    std::uint32_t components, bits;
    std::optional<std::vector<std::uint32_t>> values;
  };
  using enum detail::ImageRole;
  const Row rows[] = {
      {"/DeviceGray", "", Colour, 1, 8, {{255}}},
      {"/DeviceGray", "[1 0]", Colour, 1, 1, {{0}}},
      {"/DeviceRGB", "", Colour, 3, 16, {{65535, 65535, 65535}}},
      {"[/ICCBased /Ref20]", "", Colour, 3, 8, {{255, 255, 255}}},
      {"/DeviceCMYK", "[1 0 1 0 1 0 1 0]", Colour, 4, 8, {{255, 255, 255, 255}}},
      {"[/Lab << /WhitePoint [0.95 1 1.09] /Range [-128 127 -128 127] >>]", "", Colour, 3, 8, {{255, 128, 128}}},
      {"[/Separation /Spot /DeviceCMYK << >>]", "", Colour, 1, 4, {{0}}},
      {"[/DeviceN [/A /B] /DeviceCMYK << >>]", "", Colour, 2, 8, {{0, 0}}},
      // The palette's lightest entry (the second of three), as a 4-bit index.
      {"[/Indexed /DeviceRGB 2 /Ref21]", "", Colour, 1, 4, {{1}}},
      {"[/Indexed /DeviceCMYK 1 <00000000 10101010>]", "", Colour, 1, 8, {{0}}},
      {"/Pattern", "", Colour, 1, 8, std::nullopt},
      {"/DeviceRGB", "", Colour, 1, 8, std::nullopt},  // not the space's count
      {"", "", Stencil, 1, 1, {{1}}},
      {"", "[1 0]", Stencil, 1, 1, {{0}}},
      {"", "", SoftMask, 1, 8, {{0}}},
      {"", "[1 0]", SoftMask, 1, 1, {{1}}},
  };
  for (const Row& row : rows) {
    pdf::Dictionary image;
    if (*row.decode) image.set("Decode", parse(std::string(row.decode) + " X"));
    const pdf::Object space = *row.space ? parse(std::string(row.space) + " X") : pdf::Object(pdf::Null{});
    EXPECT_EQ(
        detail::covered_sample_values(model, image, *row.space ? &space : nullptr, row.role, row.components, row.bits),
        row.values)
        << row.space << " " << row.decode;
  }
}

}  // namespace
}  // namespace vellum::redact
