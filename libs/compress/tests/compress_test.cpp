// The placement survey, its statistics and the recompression pass, on small documents made here.

#include "vellum/compress/compress.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "vellum/images/jpeg.hpp"
#include "vellum/testsupport/bounded.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::compress {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;

// A one-page document whose page draws content with the resources given; objects 10 and up
// are the caller's.
doc::DocModel page_with(const std::string& content, const std::string& resources,
                        std::vector<ts::NumberedObject> more = {}) {
  // Objects 1 to 4 are taken here, so objects passed in more must be numbered otherwise. The
  // content goes into object 4 as it stands, which lets a test pass broken operators on purpose.
  std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + " /Contents 4 0 R >>"},
      {4, "<< /Length ? >>\nstream\n" + content + "\nendstream"},
  };
  objects.insert(objects.end(), more.begin(), more.end());
  auto model = doc::doc_load(ts::build_pdf(objects));
  // An ASSERT macro returns without a value and so cannot stand in a function that returns a
  // model; EXPECT records the failure with the loader's message.
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// Nothing checks that the samples fill width x height pixels. Callers rely on that: jpeg_of passes
// compressed bytes, and the test of over-wide rows passes none and sets its data later.
pdf::Stream raw_image(std::uint32_t width, std::uint32_t height, const std::string& color_space,
                      std::vector<std::uint8_t> samples) {
  pdf::Stream stream;
  stream.dict.set("Type", Object::name("XObject"));
  stream.dict.set("Subtype", Object::name("Image"));
  stream.dict.set("Width", Object(static_cast<std::int64_t>(width)));
  stream.dict.set("Height", Object(static_cast<std::int64_t>(height)));
  stream.dict.set("ColorSpace", Object::name(color_space));
  stream.dict.set("BitsPerComponent", Object(8));
  // The size has to be read before the next line moves the samples away; after the move the vector
  // would no longer tell it.
  stream.dict.set("Length", Object(static_cast<std::int64_t>(samples.size())));
  stream.set_bytes(std::move(samples));
  return stream;
}

// Photographic samples: every pixel different.
std::vector<std::uint8_t> noise(std::size_t count, std::uint32_t seed = 7) {
  std::vector<std::uint8_t> out(count);
  // A linear congruential generator whose 32-bit state wraps by design. The top byte of the state
  // is taken because the low bits of such a generator repeat after short periods. The seed is a
  // by-value parameter, so two calls with the same arguments give the same bytes, and sizes
  // compared in the tests do not vary between runs.
  for (auto& b : out) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return out;
}

// A smooth gradient: photographic (its components vary apart, so many colours) and very
// compressible as JPEG.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height, std::uint32_t components) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{width} * height * components);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < components; ++c) {
        // Component 0 rises with x from 0 to 255, component 1 with y, and later ones along the
        // diagonal. The max() keeps a one-pixel side from dividing by zero. The diagonal can pass
        // 255: at 1000 x 500 its last value is (999 + 499) / 4 = 374, which the modulo below
        // stores as 118.
        const std::uint32_t value = c == 0   ? x * 255 / std::max(width - 1, 1u)
                                    : c == 1 ? y * 255 / std::max(height - 1, 1u)
                                             : (x + y) / 4;
        out.push_back(static_cast<std::uint8_t>(value % 256));
      }
  return out;
}

// The encoded bytes go through raw_image as if they were samples, so Length is the size of the
// JPEG. The DeviceRGB given there is a placeholder: raw_image takes a plain name, while
// color_space may also be an array such as an ICCBased one, and is set afterwards.
pdf::Stream jpeg_of(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height,
                    std::uint32_t components, const Object& color_space, int quality) {
  auto jpeg = images::encode_jpeg(samples, width, height, static_cast<std::uint8_t>(components), quality, 72);
  EXPECT_TRUE(jpeg);
  pdf::Stream stream = raw_image(width, height, "DeviceRGB", *jpeg);
  stream.dict.set("ColorSpace", color_space);
  stream.dict.set("Filter", Object::name("DCTDecode"));
  return stream;
}

// Quality 95 leaves the reducing pass, which the tests run at 75, plenty to gain on these images.
pdf::Stream jpeg_image(std::uint32_t width, std::uint32_t height, std::uint32_t components, const Object& color_space) {
  return jpeg_of(gradient(width, height, components), width, height, components, color_space, 95);
}

// The object must exist with generation 0 and be a stream, since neither lookup is checked. The
// reference points into the model, so take it after a pass that may replace the object, not
// before.
const pdf::Stream& stream_at(const doc::DocModel& model, std::uint32_t number) {
  return *model.document.find({number, 0})->as_stream();
}

// Resources that name object 10 as Im0. Tests usually load the page with this dangling reference
// and then put the image in with doc_set_object.
constexpr const char* kIm0 = "<< /XObject << /Im0 10 0 R >> >>";

// An image fills the unit square of its coordinate system, so the size it is drawn at follows from
// the current matrix alone: the width is the length of (a, b) and the height that of (c, d).
TEST(PlacementSurvey, DrawnSizes) {
  struct Case {
    const char* name;
    std::string content;
    double width;
    double height;
  };
  // In the first case neither draw measures 100 x 80: the width comes from the first and the
  // height from the second. The form doubles the 100 pt scale it is drawn under. A Q with nothing
  // saved goes back to the identity, and a cm with five operands is ignored, so both leave the 1 x
  // 1 unit square. In the rotated case the lengths are |(0, 30)| = 30 and |(-40, 0)| = 40,
  // although a and d are 0.
  const Case cases[] = {
      {"two draws keep each axis's largest", "q 100 0 0 50 0 0 cm /Im0 Do Q q 40 0 0 80 0 0 cm /Im0 Do Q", 100, 80},
      {"a form's matrix", "q 100 0 0 100 0 0 cm /Fm0 Do Q", 200, 200},
      {"Q without q restores the start", "10 0 0 10 0 0 cm Q /Im0 Do", 1, 1},
      {"cm needs six operands", "2 0 0 2 0 cm /Im0 Do", 1, 1},
      {"a non-number operand counts as 0", "q 3 /x 0 4 0 0 cm /Im0 Do Q", 3, 4},
      {"rotated draws measure the lengths", "0 30 -40 0 0 0 cm /Im0 Do", 30, 40},
  };
  for (const Case& c : cases) {
    doc::DocModel model =
        page_with(c.content, "<< /XObject << /Im0 10 0 R /Fm0 11 0 R >> >>",
                  {{10,
                    "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Length ? >>\nstream\nA\nendstream"},
                   {11,
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2 0 0] "
                    "/Resources << /XObject << /Im0 10 0 R >> >> /Length ? >>\nstream\n/Im0 Do\nendstream"}});
    ImagePlacementSurvey survey = survey_image_placements(model);
    // This has to be an ASSERT, because at() below throws when the image was not recorded.
    ASSERT_EQ(survey.drawn_sizes.count({10, 0}), 1u) << c.name;
    EXPECT_DOUBLE_EQ(survey.drawn_sizes.at({10, 0}).width_pt, c.width) << c.name;
    EXPECT_DOUBLE_EQ(survey.drawn_sizes.at({10, 0}).height_pt, c.height) << c.name;
    EXPECT_TRUE(survey.unmeasured.empty()) << c.name;
  }
}

// The survey keeps two sets that may overlap. drawn_sizes holds images whose size on a page is
// known; unmeasured holds those also, or solely, used where no size is worked out. The statistics
// count the first set, and an image in the second is not adjustable even if it has a size.
TEST(PlacementSurvey, WhatIsNotMeasured) {
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length ? >>\nstream\nA\nendstream";
  {
    // Drawn on the page and inside an annotation's appearance: counted, not adjustable.
    doc::DocModel model = page_with("/Im0 Do", kIm0,
                                    {{10, image},
                                     {11, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 12 0 R >> >>"},
                                     {12, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " +
                                              std::string(kIm0) + " /Length ? >>\nstream\n/Im0 Do\nendstream"}});
    // page_with writes a fixed page dictionary, so the annotation is hooked in after loading.
    pdf::Dictionary* page = *doc::doc_dict_mut(model, {3, 0});
    page->set("Annots", Object(pdf::Array{Object(pdf::ObjectRef{11, 0})}));
    ImagePlacementSurvey survey = survey_image_placements(model);
    EXPECT_TRUE(survey.drawn_sizes.contains({10, 0}));
    EXPECT_TRUE(survey.unmeasured.contains({10, 0}));
    ImageSurveyStats stats = compute_survey_stats(model, survey);
    EXPECT_EQ(stats.images, 1u);
    EXPECT_EQ(stats.adjustable, 0u);
    // One pixel over one point is 72 dpi, far above the target of 1, so resolution alone would
    // call for a reduction here. The image is left because its use in the appearance is
    // unmeasured.
    CompressStats pass = recompress_images(model, 1, 10);
    EXPECT_EQ(pass.images_reduced + pass.images_reencoded, 0u);
  }
  {
    // Only in a tiling pattern: neither counted nor adjustable.
    doc::DocModel model = page_with("/Pattern cs /P0 scn 0 0 10 10 re f", "<< /Pattern << /P0 11 0 R >> >>",
                                    {{10, image},
                                     {11,
                                      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                                      "/Resources " +
                                          std::string(kIm0) + " /Length ? >>\nstream\n/Im0 Do\nendstream"}});
    ImagePlacementSurvey survey = survey_image_placements(model);
    EXPECT_FALSE(survey.drawn_sizes.contains({10, 0}));
    EXPECT_TRUE(survey.unmeasured.contains({10, 0}));
    EXPECT_EQ(survey_images(model).images, 0u);
  }
  {
    // Content that does not parse: its resources' images are not measured.
    doc::DocModel model = page_with("/Im0 Do (unterminated", kIm0, {{10, image}});
    // The draw stands before the unterminated string, yet it is not recorded: content that fails
    // to parse contributes no sizes, and its images move to unmeasured instead.
    ImagePlacementSurvey survey = survey_image_placements(model);
    EXPECT_TRUE(survey.drawn_sizes.empty());
    EXPECT_TRUE(survey.unmeasured.contains({10, 0}));
  }
  {
    // Forms nested nine deep: the image drawn only in the ninth is recorded nowhere; in the
    // eighth it is measured.
    for (int depth : {8, 9}) {
      std::vector<ts::NumberedObject> objects = {{10, image}};
      // Level n becomes object 20 + n. Forms 21 up to the last but one draw the next number as
      // Fm0, and the last draws the image, so depth 8 ends at object 28 and depth 9 at 29. Only
      // the last form's resources name the image, so nothing shallower can lead to it.
      for (int level = 1; level <= depth; ++level) {
        const std::uint32_t number = 20 + static_cast<std::uint32_t>(level);
        const std::string inner = level == depth ? "/Im0 Do" : "/Fm0 Do";
        const std::string resources =
            level == depth ? std::string(kIm0) : "<< /XObject << /Fm0 " + std::to_string(number + 1) + " 0 R >> >>";
        objects.push_back({number, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + resources +
                                       " /Length ? >>\nstream\n" + inner + "\nendstream"});
      }
      doc::DocModel model = page_with("/Fm0 Do", "<< /XObject << /Fm0 21 0 R >> >>", objects);
      ImagePlacementSurvey survey = survey_image_placements(model);
      EXPECT_EQ(survey.drawn_sizes.contains({10, 0}), depth == 8) << depth;
      // At depth 9 the image is in neither set: the depth limit cuts the walk without marking what
      // lies below as unmeasured.
      EXPECT_FALSE(survey.unmeasured.contains({10, 0})) << depth;
    }
  }
  {
    // A form that draws itself ends.
    doc::DocModel model =
        page_with("/Fm0 Do", "<< /XObject << /Fm0 11 0 R >> >>",
                  {{10, image},
                   {11,
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm0 11 0 R "
                    "/Im0 10 0 R >> >> /Length ? >>\nstream\n/Im0 Do /Fm0 Do\nendstream"}});
    // Returning at all is half of the check. The form draws the image before itself, so the size
    // is known before the recursion is cut.
    ImagePlacementSurvey survey = survey_image_placements(model);
    EXPECT_TRUE(survey.drawn_sizes.contains({10, 0}));
  }
}

// The nesting limit alone would not end this walk in useful time: stopping at the eighth form
// still leaves 50^7, about 781 billion, draws of it. Something must bound the total work as well.
TEST(PlacementSurvey, FormsThatMultiplyEnd) {
  // Each of ten forms draws the next one fifty times: 50^9 draws if every one were walked.
  std::vector<ts::NumberedObject> objects = {
      {10,
       "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Length ? >>\nstream\nA\nendstream"}};
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "/Fm0 Do ";
  // The forms are objects 20 to 29, each naming the next. The last names object 30, which is not
  // defined, so the chain stops there. Every form draws the image first, which gets it recorded
  // before the nested draws use up the walk.
  for (std::uint32_t level = 0; level < 10; ++level) {
    const std::string resources = "<< /XObject << /Fm0 " + std::to_string(21 + level) + " 0 R /Im0 10 0 R >> >>";
    objects.push_back({20 + level, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + resources +
                                       " /Length ? >>\nstream\n/Im0 Do " + fifty + "\nendstream"});
  }
  doc::DocModel model = page_with("/Fm0 Do", "<< /XObject << /Fm0 20 0 R >> >>", objects);
  ImagePlacementSurvey survey = survey_image_placements(model);
  EXPECT_TRUE(survey.drawn_sizes.contains({10, 0}));
}

TEST(Recompression, ReducesToTheTarget) {
  // 1,000 x 500 px drawn at 240 x 120 pt: 300 dpi; at 96 dpi it becomes 320 x 160.
  doc::DocModel model = page_with("q 240 0 0 120 0 0 cm /Im0 Do Q", kIm0);
  // page_with takes objects as text, so binary samples are set on the loaded model; the page's
  // resources already refer to object 10.
  doc::doc_set_object(model, {10, 0}, Object(raw_image(1000, 500, "DeviceRGB", gradient(1000, 500, 3))));
  ImageSurveyStats survey = survey_images(model);
  EXPECT_EQ(survey.images, 1u);
  EXPECT_EQ(survey.adjustable, 1u);
  ASSERT_TRUE(survey.max_dpi);
  // 240 pt are 240 / 72 inches, so 1000 px give 300 dpi, and 500 px over 120 pt give the same. The
  // samples take 1000 x 500 x 3 = 1,500,000 bytes unfiltered, which is what counts as large raw
  // data below.
  EXPECT_DOUBLE_EQ(*survey.max_dpi, 300);
  EXPECT_TRUE(survey.has_large_raw);
  CompressStats stats = recompress_images(model, 96, 60);
  EXPECT_EQ(stats.images_reduced, 1u);
  EXPECT_EQ(stats.images_reencoded, 0u);
  ASSERT_TRUE(stats.reduced_to_dpi);
  EXPECT_DOUBLE_EQ(*stats.reduced_to_dpi, 96);
  const pdf::Stream& image = stream_at(model, 10);
  // 240 / 72 x 96 = 320 and 120 / 72 x 96 = 160. The gradient has many colours, so the result is
  // written as JPEG.
  EXPECT_EQ(*image.dict.get("Width"), Object(320));
  EXPECT_EQ(*image.dict.get("Height"), Object(160));
  EXPECT_TRUE(image.dict.get("Filter")->is_name("DCTDecode"));
}

// An image whose predictor claims rows of 2147483647 columns, drawn at 300 dpi: the pass leaves
// it as it is (its data cannot be read), within 512 MiB of address space, where it used to take
// a gigabyte for the rows before reading a byte.
TEST(Recompression, AnImageWithRowsTooWideIsLeftAlone) {
  doc::DocModel model = page_with("q 240 0 0 120 0 0 cm /Im0 Do Q", kIm0);
  pdf::Stream image = raw_image(1000, 500, "DeviceGray", {});
  std::vector<std::uint8_t> zeros(4096, 0), packed(8192);
  // compress2 reads this as the room in packed and overwrites it with the bytes written, to which
  // the buffer is then cut.
  uLongf size = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()), 9);
  packed.resize(size);
  image.set_bytes(packed);
  // raw_image wrote a Length of 0 for the empty samples, so it is set again for the data added
  // here.
  image.dict.set("Length", Object(static_cast<std::int64_t>(packed.size())));
  image.dict.set("Filter", Object::name("FlateDecode"));
  pdf::Dictionary parms;
  // Predictor 15 selects PNG row filters, which work on whole rows of Columns samples. With the
  // default of one 8-bit component, a single row claims about 2 GiB, four times the memory
  // allowed, against 4,096 bytes of real data.
  parms.set("Predictor", Object(15));
  parms.set("Columns", Object(std::int64_t{2147483647}));
  image.dict.set("DecodeParms", Object(parms));
  doc::doc_set_object(model, {10, 0}, Object(image));
  // The three conditions are folded into one return value, 0 when they hold together.
  // compact_streams runs under the same limit because it, too, has to decode the stream before it
  // can store it anew.
  const ts::LimitedRun run = ts::run_with_memory_limit(std::size_t{512} << 20, [&] {
    const CompressStats stats = recompress_images(model, 96, 60);
    const std::size_t compacted = compact_streams(model);
    const bool kept = stream_at(model, 10).view().size() == packed.size();
    return stats.images_reduced == 0 && compacted == 0 && kept ? 0 : 1;
  });
  EXPECT_TRUE(run.ok()) << run.description();
}

TEST(Recompression, SlightlySharpImagesOnlyWhenMuchSmaller) {
  // 160 dpi with a target of 150: within 1.1 x, so the size stays; a smooth raw image stores far
  // less as JPEG and is re-encoded, a JPEG of low quality would not get 10 % smaller at 75.
  doc::DocModel smooth = page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0);
  doc::doc_set_object(smooth, {10, 0}, Object(raw_image(160, 160, "DeviceRGB", gradient(160, 160, 3))));
  // 160 px over one inch are 160 dpi, below 150 x 1.1 = 165, so the pixels stay. The 160 x 160 x 3
  // = 76,800 raw bytes shrink well as JPEG, which counts as re-encoded, and reduced_to_dpi stays
  // empty as no size changed.
  CompressStats once = recompress_images(smooth, 150, 75);
  EXPECT_EQ(once.images_reduced, 0u);
  EXPECT_EQ(once.images_reencoded, 1u);
  EXPECT_FALSE(once.reduced_to_dpi);
  EXPECT_EQ(*stream_at(smooth, 10).dict.get("Width"), Object(160));

  doc::DocModel rough = page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0);
  // Noise is the hardest content for JPEG, and quality 20 has already thrown most of it away, so
  // writing it again at 75 brings no gain.
  const pdf::Stream compact = jpeg_of(noise(160 * 160 * 3), 160, 160, 3, Object::name("DeviceRGB"), 20);
  doc::doc_set_object(rough, {10, 0}, Object(compact));
  CompressStats twice = recompress_images(rough, 150, 75);
  EXPECT_EQ(twice.images_reencoded, 0u);
  EXPECT_EQ(stream_at(rough, 10).bytes(), compact.bytes()) << "left as it was";
}

TEST(Recompression, ZeroSizeAxisBecomesOnePixel) {
  // The matrix has a height of 0, so no finite resolution exists on that axis, and its pixel count
  // falls to the minimum of 1. The width has 100 px over 72 pt, or 100 dpi, which is under the
  // target and stays. Each axis is thus handled on its own.
  doc::DocModel model = page_with("q 72 0 0 0 0 0 cm /Im0 Do Q", kIm0);
  doc::doc_set_object(model, {10, 0}, Object(raw_image(100, 100, "DeviceGray", std::vector<std::uint8_t>(10000, 9))));
  CompressStats stats = recompress_images(model, 150, 75);
  EXPECT_EQ(stats.images_reduced, 1u);
  EXPECT_EQ(*stream_at(model, 10).dict.get("Height"), Object(1));
  EXPECT_EQ(*stream_at(model, 10).dict.get("Width"), Object(100));
}

TEST(Recompression, EncodingByKind) {
  struct Case {
    const char* name;
    pdf::Stream image;
    bool candidate;
    const char* filter;  // after the pass, nullptr: unfiltered
  };
  pdf::Stream cmyk_flat = raw_image(600, 600, "DeviceCMYK", gradient(600, 600, 4));
  // The samples have three components and only the dictionary says CMYK. is_recompress_candidate
  // is given the dictionary, not the data, so the declared space decides.
  pdf::Stream cmyk_jpeg = jpeg_image(600, 600, 3, Object::name("DeviceCMYK"));
  pdf::Stream gray_jpeg = jpeg_image(600, 600, 1, Object::name("DeviceGray"));
  pdf::Stream no_space = jpeg_image(600, 600, 3, Object::name("DeviceRGB"));
  no_space.dict.remove("ColorSpace");
  pdf::Stream mask_array = raw_image(600, 600, "DeviceRGB", gradient(600, 600, 3));
  // An array under Mask is a colour key: it names sample values to be left unpainted. Averaging
  // pixels or JPEG loss would change those values and with them what is transparent.
  mask_array.dict.set("Mask", Object(pdf::Array{Object(0), Object(0)}));
  // Half the height makes up for two bytes per sample: 600 x 300 x 3 x 2 equals the 600 x 600 x 3
  // bytes supplied, so the bit depth is the reason for the refusal and not a wrong length.
  pdf::Stream bits16 = raw_image(600, 300, "DeviceRGB", gradient(600, 600, 3));
  bits16.dict.set("BitsPerComponent", Object(16));
  pdf::Stream flat_gray = raw_image(600, 600, "DeviceGray", std::vector<std::uint8_t>(360000, 200));
  const Case cases[] = {
      {"a CMYK raw image is deflated, never JPEG", cmyk_flat, true, "FlateDecode"},
      {"a CMYK JPEG is no candidate", cmyk_jpeg, false, "DCTDecode"},
      {"a JPEG stays a JPEG", gray_jpeg, true, "DCTDecode"},
      {"a JPEG without ColorSpace is no candidate", no_space, false, "DCTDecode"},
      {"a colour-key mask", mask_array, false, nullptr},
      {"16-bit samples", bits16, false, nullptr},
      {"flat gray is deflated", flat_gray, true, "FlateDecode"},
  };
  // Each image has 600 px along one inch, four times the target of 150 dpi, so a candidate is
  // always reduced and an unchanged size means it was refused. A null filter in the table stands
  // for an absent Filter entry.
  for (const Case& c : cases) {
    doc::DocModel model = page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0);
    doc::doc_set_object(model, {10, 0}, Object(c.image));
    EXPECT_EQ(is_recompress_candidate(model, c.image.dict), c.candidate) << c.name;
    CompressStats stats = recompress_images(model, 150, 75);
    EXPECT_EQ(stats.images_reduced, c.candidate ? 1u : 0u) << c.name;
    const pdf::Stream& after = stream_at(model, 10);
    if (c.filter) {
      ASSERT_TRUE(after.dict.get("Filter")) << c.name;
      EXPECT_TRUE(after.dict.get("Filter")->is_name(c.filter)) << c.name;
    } else {
      EXPECT_FALSE(after.dict.contains("Filter")) << c.name;
    }
  }
}

TEST(Recompression, IccColourSpaceSurvivesJpeg) {
  doc::DocModel model =
      page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0, {{11, "<< /N 3 /Length ? >>\nstream\nprofile\nendstream"}});
  // Object 11 holds the word "profile" and not a real ICC profile; the component count in N is
  // what the pass has to go by. The comparison below asks for the same array with the same
  // reference, so falling back to DeviceRGB would fail.
  const Object icc(pdf::Array{Object::name("ICCBased"), Object(pdf::ObjectRef{11, 0})});
  doc::doc_set_object(model, {10, 0}, Object(jpeg_image(600, 600, 3, icc)));
  CompressStats stats = recompress_images(model, 150, 75);
  EXPECT_EQ(stats.images_reduced, 1u);
  EXPECT_EQ(*stream_at(model, 10).dict.get("ColorSpace"), icc);
}

TEST(Recompression, SoftMasksFollowReducedImages) {
  doc::DocModel model = page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0);
  pdf::Stream image = raw_image(600, 600, "DeviceRGB", gradient(600, 600, 3));
  pdf::Stream mask = raw_image(300, 300, "DeviceGray", gradient(300, 300, 1));
  // The mask is stored first, because the image needs its reference.
  const pdf::ObjectRef mask_ref = doc::doc_add_object(model, Object(mask));
  image.dict.set("SMask", Object(mask_ref));
  doc::doc_set_object(model, {10, 0}, Object(image));
  CompressStats stats = recompress_images(model, 150, 75);
  ASSERT_EQ(stats.images_reduced, 1u);
  const pdf::Stream& after = stream_at(model, 10);
  auto new_mask = after.dict.get("SMask")->as_reference();
  ASSERT_TRUE(new_mask);
  // The smaller mask becomes a new object rather than overwriting the old one, so another image
  // that shares the old mask would still find it at full size.
  EXPECT_NE(*new_mask, mask_ref);
  const pdf::Stream& reduced_mask = stream_at(model, new_mask->number);
  EXPECT_EQ(*reduced_mask.dict.get("Width"), Object(75));  // ceil(150 x 300 / 600)
  EXPECT_EQ(*reduced_mask.dict.get("Height"), Object(75));
  EXPECT_TRUE(model.document.find(mask_ref)) << "the old mask stays";

  // A mask that is no reference, or that does not decode, leaves the image as it was.
  for (const Object& bad : {Object(pdf::Dictionary{}), Object(pdf::ObjectRef{99, 0})}) {
    doc::DocModel other = page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0);
    pdf::Stream masked = raw_image(600, 600, "DeviceRGB", gradient(600, 600, 3));
    masked.dict.set("SMask", bad);
    doc::doc_set_object(other, {10, 0}, Object(masked));
    EXPECT_EQ(recompress_images(other, 150, 75).images_reduced, 0u);
    EXPECT_EQ(*stream_at(other, 10).dict.get("Width"), Object(600));
  }
  // The arguments are the mask's side, then the image's new and old sides. Rounding up keeps a
  // pixel in the extreme case: 7 x 1 / 600 is about 0.012 and gives 1. Equal sides leave 7 at 7.
  EXPECT_EQ(scale_mask_dimension(300, 150, 600), 75u);
  EXPECT_EQ(scale_mask_dimension(7, 1, 600), 1u);
  EXPECT_EQ(scale_mask_dimension(7, 600, 600), 7u);
}

TEST(Recompression, AReductionThatGrowsIsNotKept) {
  // A low-quality JPEG of noise reduced only slightly and written at quality 100: larger than
  // before. The image and its mask stay as they were.
  doc::DocModel model = page_with("q 72 0 0 72 0 0 cm /Im0 Do Q", kIm0);
  pdf::Stream image = jpeg_of(noise(180 * 180), 180, 180, 1, Object::name("DeviceGray"), 10);
  pdf::Stream mask = raw_image(180, 180, "DeviceGray", std::vector<std::uint8_t>(180 * 180, 255));
  const pdf::ObjectRef mask_ref = doc::doc_add_object(model, Object(mask));
  image.dict.set("SMask", Object(mask_ref));
  doc::doc_set_object(model, {10, 0}, Object(image));
  // Read after the test's own mask was added, so a higher number later could come only from the
  // pass. The size comparison must therefore be settled before a reduced mask is stored.
  const std::uint32_t before_objects = model.document.max_object_number;
  CompressStats stats = recompress_images(model, 150, 100);
  EXPECT_EQ(stats.images_reduced, 0u);
  EXPECT_EQ(*stream_at(model, 10).dict.get("Width"), Object(180));
  EXPECT_EQ(*stream_at(model, 10).dict.get("SMask"), Object(mask_ref));
  EXPECT_EQ(model.document.max_object_number, before_objects) << "no new mask was stored";
}

TEST(Survey, LargeJpegsAreNotLargeRaw) {
  // 16 px over 600 pt are about 2 dpi, yet the image counts as adjustable: that depends on its
  // kind and on being measured, not on its resolution.
  doc::DocModel model = page_with("q 600 0 0 600 0 0 cm /Im0 Do Q", kIm0);
  pdf::Stream big = jpeg_image(16, 16, 3, Object::name("DeviceRGB"));
  std::vector<std::uint8_t> padded = big.bytes();
  // Zeros after the end of the JPEG bring the stream to 1 MiB without changing the picture, so its
  // size is large while its filter still marks it as compressed.
  padded.resize(1 << 20, 0);
  big.set_bytes(padded);
  doc::doc_set_object(model, {10, 0}, Object(big));
  ImageSurveyStats stats = survey_images(model);
  EXPECT_EQ(stats.adjustable, 1u);
  EXPECT_FALSE(stats.has_large_raw);
}

// The first matrix is applied first. In the second line the shift (10, 20) is then scaled by 2 and
// 3 and becomes (20, 60); with the order swapped it would stay (10, 20).
TEST(Matrices, Product) {
  EXPECT_EQ(concat_matrix({2, 0, 0, 2, 0, 0}, {100, 0, 0, 100, 5, 6}), (Matrix{200, 0, 0, 200, 5, 6}));
  EXPECT_EQ(concat_matrix({1, 0, 0, 1, 10, 20}, {2, 0, 0, 3, 0, 0}), (Matrix{2, 0, 0, 3, 20, 60}));
  EXPECT_EQ(concat_matrix({1, 2, 3, 4, 5, 6}, kIdentity), (Matrix{1, 2, 3, 4, 5, 6}));
}

// Deflate at a given level, as other producers store streams.
std::vector<std::uint8_t> deflated_at(const std::vector<std::uint8_t>& data, int level) {
  // compressBound gives the worst case, so the buffer cannot be too small. compress2 replaces
  // length with the size written.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(length);
  EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(length);
  return out;
}

TEST(CompactStreams, WhatIsDeflatedAnew) {
  // 400 nearly equal lines: repetitive enough that level 1 leaves something to gain over level 9,
  // which the "deflated fast" case depends on.
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "BT /F1 12 Tf 72 " + std::to_string(700 - i) + " Td (line " + std::to_string(i % 17) + ") Tj ET\n";
  const std::vector<std::uint8_t> content(text.begin(), text.end());
  std::string hex;
  for (std::uint8_t b : content) {
    const char* digits = "0123456789ABCDEF";
    // High digit first, as ASCIIHexDecode reads it.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  struct Case {
    const char* name;
    std::string dict;  // the stream's dictionary entries
    std::vector<std::uint8_t> stored;
    bool deflated;  // stored anew with FlateDecode
  };
  const std::vector<std::uint8_t> fast = deflated_at(content, 1);
  const std::vector<std::uint8_t> best = deflated_at(content, 9);
  const std::vector<std::uint8_t> jpeg = jpeg_of(gradient(64, 64, 3), 64, 64, 3, Object::name("DeviceRGB"), 90).bytes();
  const Case cases[] = {
      {"without a filter", "", content, true},
      {"deflated fast", "/Filter /FlateDecode", fast, true},
      {"in hexadecimal, named by an array", "/Filter [/AHx]", std::vector<std::uint8_t>(hex.begin(), hex.end()), true},
      {"already as small as it gets", "/Filter /FlateDecode", best, false},
      {"a JPEG", "/Filter /DCTDecode", jpeg, false},
      {"an XMP packet", "/Type /Metadata /Subtype /XML", content, false},
      {"a filter that does not decode", "/Filter /FlateDecode", content, false},
  };
  for (const Case& c : cases) {
    std::string body = "<< " + c.dict + " /Length ? >>\nstream\n";
    body.append(c.stored.begin(), c.stored.end());
    body += "\nendstream";
    doc::DocModel model = page_with("", "<< >>", {{10, body}});
    // Taken before the pass, since compact_streams changes the model in place and the decoded data
    // must be compared with what it was.
    const pdf::Bytes before = doc::doc_stream_content(model, {10, 0}).value();
    // The cases that stay expect a count of 0, so the page's own empty content stream must not be
    // counted either.
    EXPECT_EQ(compact_streams(model) >= 1, c.deflated) << c.name;
    const pdf::Stream& stream = stream_at(model, 10);
    if (c.deflated) {
      EXPECT_TRUE(stream.dict.get("Filter")->is_name("FlateDecode")) << c.name;
      // The new data must save more than 20 bytes, so a marginal gain is not enough to replace a
      // stream.
      EXPECT_LT(stream.view().size() + 20, c.stored.size()) << c.name;
      EXPECT_EQ(doc::doc_stream_content(model, {10, 0}).value(), before) << c.name << ": the data decodes as before";
    } else {
      EXPECT_TRUE(std::ranges::equal(stream.view(), c.stored)) << c.name;
    }
  }
}

// What reads as null leaves a packed copy: the entries go, array items keep their places as
// null, and the null object is no longer written once nothing leads to it.
TEST(DropNullReferences, EntriesThatReadAsNull) {
  // Object 99 does not exist and object 11 is null, and a reference to either reads as null.
  // Objects 13 and 14 refer to each other and never reach a value. The page's Properties lead to
  // object 10, which keeps it in the file when saved.
  doc::DocModel model = page_with("", "<< /Properties << /E 10 0 R >> >>",
                                  {{10,
                                    "<< /S /P /Pg 99 0 R /A null /K [11 0 R 12 0 R 3 0 R] /T (kept) "
                                    "/Sub << /Gone 11 0 R /Stay 3 0 R >> /Loop 13 0 R >>"},
                                   {11, "null"},
                                   {12, "(text)"},
                                   {13, "14 0 R"},
                                   {14, "13 0 R"}});
  // Four places change in object 10 (Pg, A, the first item of K, and Gone inside Sub), but the
  // result is 1: it counts changed objects, not entries.
  EXPECT_EQ(drop_null_references(model), 1u);
  const pdf::Dictionary& element = *model.document.find({10, 0})->as_dict();
  for (const char* gone : {"Pg", "A"}) EXPECT_FALSE(element.contains(gone)) << gone;
  // Removing the item would shift those after it, so the array keeps its length of three with a
  // direct null in front. That null is no reference, which is why the second run finds nothing to
  // do.
  EXPECT_EQ(*element.get("K"), Object(pdf::Array{Object(), Object(ObjectRef{12, 0}), Object(ObjectRef{3, 0})}));
  EXPECT_EQ(*element.get("T"), Object::literal("kept"));
  EXPECT_FALSE(element.get("Sub")->as_dict()->contains("Gone"));
  EXPECT_EQ(*element.get("Sub")->as_dict()->get("Stay"), Object(ObjectRef{3, 0}));
  EXPECT_EQ(*element.get("Loop"), Object(ObjectRef{13, 0})) << "a loop of references is left alone";
  EXPECT_EQ(drop_null_references(model), 0u) << "nothing left to drop";

  auto saved = doc::doc_save_full(model);
  ASSERT_TRUE(saved) << saved.error().message();
  auto back = doc::doc_load(*saved);
  ASSERT_TRUE(back) << back.error().message();
  // Once K and Sub no longer refer to object 11, nothing leads to it and the full save leaves it
  // out. Object 12 is still an item of K and is written.
  EXPECT_EQ(back->document.find({11, 0}), nullptr) << "the null object is not written";
  EXPECT_NE(back->document.find({12, 0}), nullptr);
}

}  // namespace
}  // namespace vellum::compress
