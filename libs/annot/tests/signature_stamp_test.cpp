/*
 * Tests that a signature, given as a vector path or as RGBA pixels, becomes a stamp annotation
 * whose form draws it in the largest centred box of its aspect that the placement can hold.
 * vector_stamp and image_stamp build on a fresh one-page model and hand it to read_stamp, which
 * follows the new annotation to its form, so the tests can compare exact PDF text. Refusal tests
 * compare the model's highest object number before and after the call. The last test saves a
 * stamped file, renders it with Poppler and MuPDF, and compares the pixels with a blend computed
 * here.
 */
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "annot_fixtures.hpp"
#include "vellum/annot/signature.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::annot {
namespace {

namespace ts = vellum::testsupport;
using fixtures::one_page_model;

// Comparisons such as x <= 0 are false for NaN, so a plain range check would let it through; the
// cases below need it refused or replaced like any other unusable number.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rects are compared as text, so a difference too small to be printed does not fail a test, and a
// failure shows all four corners.
std::string box_text(const util::Rect& r) {
  return signature_format_number(r.x0) + " " + signature_format_number(r.y0) + " " + signature_format_number(r.x1) +
         " " + signature_format_number(r.y1);
}

TEST(SignatureFit, KeepsTheAspectAndCentres) {
  struct Case {
    util::Rect rect;
    float aspect;
    const char* box;
  };
  // The first rect is 180 by 60: at aspect 2 its height of 60 takes a width of 120, and half of
  // the 60 left over moves the box in from 100 to 130. The second is limited by its width: 100
  // wide gives 50 high, 25 from either edge. A zero, negative or non-finite aspect counts as 1, so
  // 100 by 50 holds a 50 by 50 square.
  for (const Case& c : {
           Case{{100, 100, 280, 160}, 2, "130 100 250 160"},  // too wide: centred across
           Case{{0, 0, 100, 100}, 2, "0 25 100 75"},          // too tall: centred up and down
           Case{{0, 0, 200, 100}, 2, "0 0 200 100"},          // the ratio itself: used whole
           Case{{0, 0, 100, 50}, 0, "25 0 75 50"},            // no usable aspect: a square
           Case{{0, 0, 100, 50}, -3, "25 0 75 50"}, Case{{0, 0, 100, 50}, kInf, "25 0 75 50"},
           Case{{0, 0, 100, 50}, kNaN, "25 0 75 50"},
           Case{{10, 10, 10, 50}, 2, "10 30 10 30"},  // no width: nothing of it is left
       }) {
    EXPECT_EQ(box_text(fit_signature_box(c.rect, c.aspect)), c.box) << box_text(c.rect) << " a=" << c.aspect;
  }
}

// Keeps the model together with what was read from it. dict and form are copies, but image()
// returns a pointer into model, so the Stamp must outlive it.
struct Stamp {
  doc::DocModel model;
  doc::ObjectRef ref;
  pdf::Dictionary dict;
  pdf::Stream form;

  // A missing key gives "(none)", so a comparison fails with readable text. The dictionary is a
  // parameter because entries of the image and its mask are read this way too.
  std::string entry(const pdf::Dictionary& d, const char* key) const {
    const pdf::Object* value = d.get(key);
    return value ? pdf::serialize_object(*value) : "(none)";
  }
  std::string content() const { return std::string(form.bytes().begin(), form.bytes().end()); }
  // For image stamps only: a vector stamp's form has empty Resources, so there is no XObject
  // dictionary to look in.
  const pdf::Stream* image() const {
    const pdf::Dictionary* xobjects = form.dict.get("Resources")->as_dict()->dict_at(model.document, "XObject");
    return model.document.find(*xobjects->get("Im0")->as_reference())->as_stream();
  }
};

// Takes the model over, so the caller must have finished building in it. The way to the form is
// AP, then N, which has to be a reference to a stream.
Stamp read_stamp(doc::DocModel model, doc::ObjectRef ref) {
  Stamp s{std::move(model), ref, {}, {}};
  s.dict = *doc::doc_dict(s.model, ref);
  s.form = *s.model.document.find(*s.dict.get("AP")->as_dict()->get("N")->as_reference())->as_stream();
  return s;
}

Stamp vector_stamp(const VectorSignatureDto& signature, const SignaturePlacement& placement,
                   std::array<float, 3> colour = {0, 0, 0}) {
  doc::DocModel model = one_page_model();
  auto ref = build_vector_signature(model, 0, signature, colour, placement);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // success.
  EXPECT_TRUE(ref) << ref.error().message();
  return read_stamp(std::move(model), ref.value_or(doc::ObjectRef{}));
}

TEST(VectorSignature, DrawsThePathInTheFittedBox) {
  // The path is measured in units of the box height: y runs 0 to 1 and x runs 0 to the aspect.
  // With the box 130 100 250 160 the scale is 60, and the negative y factor turns the downward y
  // of the path into PDF's upward one. So (0, 0) lands at the top left, (130, 160), and (2, 1) at
  // the bottom right, (250, 100). Path numbers are cut to four decimals.
  const Stamp s = vector_stamp({"M0 0 L2 1 C0.33333 0 1 1 2 0 Z", 2}, {{100, 100, 280, 160}, {}, {}});
  EXPECT_EQ(s.content(),
            "q 0 0 0 rg 60 0 0 -60 130 160 cm\n"
            "0 0 m\n2 1 l\n0.3333 0 1 1 2 0 c\nh\nf\nQ\n");
  // The form takes the object number just before the annotation's, because the annotation's AP has
  // to refer to it. Rect is the fitted box, not the wider placement.
  EXPECT_EQ(pdf::serialize_object(pdf::Object(s.dict)),
            "<< /Type /Annot /Subtype /Stamp /Name /Signature /Rect [130.0 100.0 250.0 160.0] /AP << /N " +
                std::to_string(s.ref.number - 1) + " 0 R >> /F 4 >>");
  // BBox equals Rect and there is no Matrix, so the form's coordinates are page coordinates and a
  // viewer neither scales nor moves the content.
  EXPECT_EQ(pdf::serialize_object(pdf::Object(s.form.dict)),
            "<< /Type /XObject /Subtype /Form /BBox [130.0 100.0 250.0 160.0] /Resources << >> >>");
  // The annotation must also be listed on the page, once, or it would exist in the file without
  // being shown.
  EXPECT_EQ(*doc::doc_page_annotations(s.model, 0), std::vector<doc::ObjectRef>{s.ref});
}

TEST(VectorSignature, PlacementNumbersHaveThreeDecimalsAndTheColourIsKept) {
  // A square placement at aspect 1 is used whole, so the matrix shows the rounding alone:
  // 130.12345 becomes 130.123. The colour component 1.5 is written as given, not clamped to 1.
  const Stamp s = vector_stamp({"M0 0 L1 1", 1}, {{130.12345f, 0, 230.12345f, 100}, {}, {}}, {1, 0.25f, 1.5f});
  EXPECT_EQ(s.content().substr(0, s.content().find('\n')), "q 1 0.25 1.5 rg 100 0 0 -100 130.123 100 cm");
}

TEST(VectorSignature, ContentsAndDateAreWrittenWhenGiven) {
  // The é takes Contents out of ASCII, so it is written as UTF-16BE in hex: the mark feff, then
  // two bytes a character, ending in 00e9. The date is plain ASCII and stays a literal string.
  const Stamp s = vector_stamp({"M0 0 L1 1", 1}, {{0, 0, 10, 10}, "Signé", "D:20240102030405Z"});
  EXPECT_EQ(s.entry(s.dict, "Contents"), "<feff005300690067006e00e9>");
  EXPECT_EQ(s.entry(s.dict, "M"), "(D:20240102030405Z)");
}

TEST(VectorSignature, RefusesBeforeWritingAnything) {
  struct Case {
    VectorSignatureDto signature;
    util::Rect rect;
    const char* message;
  };
  // An L needs pairs, so a single number is a syntax error with its own message. A lone Z parses
  // but leaves no point to draw, and the remaining paths are good ones whose rect is flat, has no
  // width or holds a NaN.
  for (const Case& c : {
           Case{{"M0 0 L1", 1}, {0, 0, 10, 10}, "not a signature path: L with 1 numbers"},
           Case{{"Z", 1}, {0, 0, 10, 10}, "annotation has no geometry (empty quad/stroke list)"},
           Case{{"M0 0 L1 1", 1}, {0, 10, 100, 10}, "annotation has no geometry (empty quad/stroke list)"},
           Case{{"M0 0 L1 1", 1}, {10, 0, 10, 100}, "annotation has no geometry (empty quad/stroke list)"},
           Case{{"M0 0 L1 1", 1}, {0, 0, kNaN, 100}, "annotation has no geometry (empty quad/stroke list)"},
       }) {
    doc::DocModel model = one_page_model();
    // Taken before the call: an object added and then abandoned would raise this number even
    // though the call reports an error.
    const std::uint32_t highest = model.document.max_object_number;
    auto ref = build_vector_signature(model, 0, c.signature, {0, 0, 0}, {c.rect, {}, {}});
    ASSERT_FALSE(ref) << c.signature.path;
    EXPECT_EQ(ref.error().message(), c.message);
    EXPECT_EQ(model.document.max_object_number, highest);
  }
}

TEST(VectorSignature, APageBeyondTheLastAddsNothing) {
  doc::DocModel model = one_page_model();
  const std::uint32_t highest = model.document.max_object_number;
  // Page indexes count from 0, so 3 lies well past the single page. Path and rect are both good,
  // which leaves the index as the only reason to refuse.
  auto ref = build_vector_signature(model, 3, {"M0 0 L1 1", 1}, {0, 0, 0}, {{0, 0, 10, 10}, {}, {}});
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().message(), "page index 3 out of range (document has 1 pages)");
  EXPECT_EQ(model.document.max_object_number, highest);
  EXPECT_TRUE(doc::doc_page_annotations(model, 0)->empty());
}

// Red changes from pixel to pixel so that misplaced bytes show up, and wraps at 256: pixel 37
// gives 259, stored as 3. Alpha is the same throughout, so a caller decides with one value whether
// a mask is due.
std::vector<std::uint8_t> rgba(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 7), 40, 200, alpha});
  }
  return pixels;
}

// The aspect is not passed in; it follows from the pixel size, w / h.
Stamp image_stamp(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h, util::Rect rect) {
  doc::DocModel model = one_page_model();
  auto ref = build_image_signature(model, 0, {pixels, w, h}, {rect, {}, {}});
  EXPECT_TRUE(ref) << ref.error().message();
  return read_stamp(std::move(model), ref.value_or(doc::ObjectRef{}));
}

// Undoes the stream's filters, so an expected value can be given as plain samples whether or not
// the data was compressed.
pdf::Bytes decoded(const doc::DocModel& model, const pdf::Stream& stream) {
  return *pdf::decode_stream(model.document, stream);
}

// A letter page turned by /Rotate: shown 792 wide and 612 high for 90 and 270.
doc::DocModel turned_page_model(int rotation) {
  auto model = doc::doc_load(ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotation) + " >>"},
  }));
  return *std::move(model);
}

// On a turned page the stamp is fitted to the placement as the page shows it (here 200 wide and
// 100 high, the aspect of the signature) and its content turned with the rotation undone, so the
// path's x runs across the page as shown and its y down it.
TEST(Signature, OnATurnedPageIsFittedAndDrawnAsThePageIsShown) {
  struct Case {
    int rotation;
    // In the file's own unturned coordinates, where the 90 and 270 cases are 100 wide and 200
    // high. Fitting aspect 2 to that raw shape would leave a box only 50 high.
    util::Rect rect;  // the placement: shown (100, 100) to (300, 200)
    // For 90 the matrix sends path (x, y) to (412 + 100y, 100 + 100x). Turned clockwise, the page
    // shows its y across and its x downwards, so (0, 0) appears at the top left of the stamp and
    // (2, 1) at the bottom right.
    const char* vector_cm;
    // An image fills the unit square with its top row at 1, not 0, so its matrix differs from the
    // path's. For 90 the top edge maps to x = 512 - 100 = 412, which the turned page shows
    // uppermost.
    const char* image_cm;
  };
  for (const Case& c : {
           Case{90, {412, 100, 512, 300}, "0 100 100 0 412 100 cm", "0 200 -100 0 512 100 cm"},
           Case{270, {100, 492, 200, 692}, "0 -100 -100 0 200 692 cm", "0 -200 100 0 100 692 cm"},
           Case{180, {312, 592, 512, 692}, "-100 0 0 100 512 592 cm", "-200 0 0 -100 512 692 cm"},
       }) {
    // The path and the image each get a model of their own, since read_stamp moves it away.
    doc::DocModel vector_model = turned_page_model(c.rotation);
    auto vector = build_vector_signature(vector_model, 0, {"M0 0 L2 1", 2}, {0, 0, 0}, {c.rect, {}, {}});
    ASSERT_TRUE(vector) << vector.error().message();
    const Stamp v = read_stamp(std::move(vector_model), *vector);
    EXPECT_EQ(v.content().substr(0, v.content().find('\n')), std::string("q 0 0 0 rg ") + c.vector_cm) << c.rotation;
    // The stamp's Rect is the placement itself: the fitted box fills it.
    const std::optional<util::Rect> rect = doc::read_rect(v.model, *v.dict.get("Rect"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(box_text(*rect), box_text(c.rect)) << c.rotation;

    // 40 by 20 pixels gives aspect 2, the same as the path, so both signatures fill the same
    // placement.
    const std::vector<std::uint8_t> pixels = rgba(40, 20, 255);
    doc::DocModel image_model = turned_page_model(c.rotation);
    auto image = build_image_signature(image_model, 0, {pixels, 40, 20}, {c.rect, {}, {}});
    ASSERT_TRUE(image) << image.error().message();
    const Stamp i = read_stamp(std::move(image_model), *image);
    EXPECT_EQ(i.content(), std::string("q ") + c.image_cm + " /Im0 Do Q\n") << c.rotation;
  }
}

TEST(ImageSignature, AnOpaqueImageHasNoMask) {
  const std::vector<std::uint8_t> pixels = rgba(200, 100, 255);
  // Aspect 2 in a 100 by 100 rect gives 100 by 50, raised by 25. The vertical factor is positive
  // here, as PDF already draws an image's first row at the top.
  const Stamp s = image_stamp(pixels, 200, 100, {0, 0, 100, 100});
  EXPECT_EQ(s.content(), "q 100 0 0 50 0 25 cm /Im0 Do Q\n");
  EXPECT_EQ(s.entry(s.dict, "Rect"), "[0.0 25.0 100.0 75.0]");
  const pdf::Stream* image = s.image();
  EXPECT_FALSE(image->dict.contains("SMask"));
  EXPECT_EQ(s.entry(image->dict, "Filter"), "/FlateDecode");
  pdf::Bytes rgb;
  // Each pixel is four bytes, of which the first three are colour; the image stream must hold
  // those without the alpha.
  for (std::size_t i = 0; i < pixels.size(); i += 4) rgb.insert(rgb.end(), pixels.begin() + i, pixels.begin() + i + 3);
  EXPECT_EQ(decoded(s.model, *image), rgb);
  // Mask, image, form, annotation: no mask object was made.
  EXPECT_EQ(s.ref.number, 8u);
}

TEST(ImageSignature, OneTranslucentPixelGivesTheWholeImageAMask) {
  std::vector<std::uint8_t> pixels = rgba(30, 20, 255);
  // Byte 71 is the alpha of pixel 17. At 254 it is the smallest possible step away from opaque, so
  // a mask decision with any tolerance would miss it.
  pixels[4 * 17 + 3] = 254;
  const Stamp s = image_stamp(pixels, 30, 20, {0, 0, 300, 200});
  const pdf::Stream* image = s.image();
  // Only the first 97 characters, the length of the expected text, are compared; the entries after
  // BitsPerComponent are left to the checks below.
  EXPECT_EQ(pdf::serialize_object(pdf::Object(image->dict)).substr(0, 97),
            "<< /Type /XObject /Subtype /Image /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8");
  const pdf::Stream* mask = s.model.document.find(*image->dict.get("SMask")->as_reference())->as_stream();
  EXPECT_EQ(s.entry(mask->dict, "ColorSpace"), "/DeviceGray");
  // One byte a pixel, 30 * 20 = 600, in the same order as the image, so the changed alpha must
  // turn up at index 17.
  pdf::Bytes alpha(600, 255);
  alpha[17] = 254;
  EXPECT_EQ(decoded(s.model, *mask), alpha);
  // One more than the 8 of an opaque image: the mask is an object of its own.
  EXPECT_EQ(s.ref.number, 9u);
}

TEST(ImageSignature, DataThatDoesNotShrinkStaysRaw) {
  // Two opaque pixels leave six colour bytes. The header and checksum of a zlib stream take six by
  // themselves, so compressing could only make the data longer.
  const Stamp s = image_stamp({9, 8, 7, 255, 1, 2, 3, 255}, 2, 1, {0, 0, 20, 10});
  const pdf::Stream* image = s.image();
  EXPECT_FALSE(image->dict.contains("Filter"));
  EXPECT_EQ(image->bytes(), (pdf::Bytes{9, 8, 7, 1, 2, 3}));
}

TEST(ImageSignature, RefusesBeforeWritingAnything) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width, height;
    util::Rect rect;
    const char* message;
  };
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  for (const Case& c : {
           // Two pixels need 8 bytes, so 7 is refused. With a side of 0 the needed length is 0 and
           // the empty buffer does match it, so an empty image has to be refused for its size. In
           // the last three cases the single pixel is good and the rect alone is at fault.
           Case{std::vector<std::uint8_t>(7), 2, 1, {0, 0, 10, 10}, "signature image is 7 bytes, not 2×1 RGBA"},
           Case{{}, 0, 5, {0, 0, 10, 10}, "signature image is 0 bytes, not 0×5 RGBA"},
           Case{{}, 5, 0, {0, 0, 10, 10}, "signature image is 0 bytes, not 5×0 RGBA"},
           // 2^32 - 1 squared times 4 wraps past 2^64 to a small number; it is no match for 4 bytes.
           Case{std::vector<std::uint8_t>(4),
                kMax,
                kMax,
                {0, 0, 10, 10},
                "signature image is 4 bytes, not 4294967295×4294967295 RGBA"},
           Case{std::vector<std::uint8_t>(4),
                0x80000000u,
                0x80000000u,
                {0, 0, 10, 10},
                "signature image is 4 bytes, not 2147483648×2147483648 RGBA"},
           // A rect without height or width would give a stamp no one can see.
           Case{std::vector<std::uint8_t>(4, 255),
                1,
                1,
                {0, 10, 100, 10},
                "annotation has no geometry (empty quad/stroke list)"},
           Case{std::vector<std::uint8_t>(4, 255),
                1,
                1,
                {10, 0, 10, 100},
                "annotation has no geometry (empty quad/stroke list)"},
           Case{std::vector<std::uint8_t>(4, 255),
                1,
                1,
                {0, 0, kInf, 100},
                "annotation has no geometry (empty quad/stroke list)"},
       }) {
    doc::DocModel model = one_page_model();
    const std::uint32_t highest = model.document.max_object_number;
    auto ref = build_image_signature(model, 0, {c.bytes, c.width, c.height}, {c.rect, {}, {}});
    ASSERT_FALSE(ref) << c.message;
    EXPECT_EQ(ref.error().message(), c.message);
    EXPECT_EQ(model.document.max_object_number, highest);
  }
}

// A signature of soft edges, drawn over a page: qpdf finds the file sound, and two renderers
// show the picture over white as it is, centred in its rect.
class RenderedImageSignature : public testing::Test {
 protected:
  // Twice as wide as high, so in a square rect the picture is limited by its width.
  static constexpr std::uint32_t kW = 60, kH = 30;
  static std::vector<std::uint8_t> picture() {
    // The largest values are 197, 200, 176 and 233, so none of the casts wraps. Neighbours differ
    // by at most 7, which keeps the effect of a renderer's smoothing small.
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        // Smooth ramps of colour and of alpha, from nearly clear at the top to opaque.
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(20 + 3 * x), static_cast<std::uint8_t>(200 - 2 * x),
                                     static_cast<std::uint8_t>(60 + 4 * y), static_cast<std::uint8_t>(30 + 7 * y)});
      }
    }
    return pixels;
  }
  // The picture over white, pixel (x, y) of the image.
  static std::array<double, 3> over_white(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = 4 * (std::size_t{y} * kW + x);
    // Colours are not premultiplied, so each is weighted by its alpha and white fills the rest.
    // Pixel (0, 0) has red 20 and alpha 30: 20 * 0.118 + 255 * 0.882 is about 227.
    const double a = p[i + 3] / 255.0;
    return {p[i] * a + 255 * (1 - a), p[i + 1] * a + 255 * (1 - a), p[i + 2] * a + 255 * (1 - a)};
  }
};

// A binary PPM (P6) as width, height and RGB bytes.
struct Ppm {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
Ppm read_ppm(const ts::fs::path& path) {
  const std::vector<std::uint8_t> bytes = ts::read_bytes(path);
  Ppm ppm;
  std::size_t pos = 0;
  // Each call carries on from where the last one stopped, through the shared pos, so the header
  // fields must be taken in file order.
  auto token = [&]() {
    while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
    return t;
  };
  // Any other format comes back as 0 by 0, which the caller's size check then reports.
  if (token() != "P6") return ppm;
  ppm.width = std::stoi(token());
  ppm.height = std::stoi(token());
  // The third header number, the maximum sample value, is read only to get past it.
  token();
  // Exactly one whitespace byte ends the header. Skipping more would swallow samples that happen
  // to equal a space or a newline.
  ++pos;
  ppm.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  return ppm;
}

TEST_F(RenderedImageSignature, ShowsThePictureOverWhiteInBothRenderers) {
  const ts::TempDir dir;
  // A blank page, so only the stamp draws.
  auto model = doc::doc_load(ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}}));
  ASSERT_TRUE(model);
  const std::vector<std::uint8_t> pixels = picture();
  // A 2:1 picture in a 120 x 120 rect: drawn 120 x 60, from y = 50 to 110 at x = 40.
  auto ref = build_image_signature(*model, 0, {pixels, kW, kH}, {{40, 20, 160, 140}, {}, {}});
  ASSERT_TRUE(ref) << ref.error().message();
  ts::write_bytes(dir / "stamp.pdf", *doc::doc_save_incremental(*model));
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "stamp.pdf"));

  // 72 dpi: one pixel a point; the stamp covers x 40..160, y (from the top) 90..150.
  const ts::CommandResult poppler = ts::run_command(
      {"pdftoppm", "-r", "72", "-singlefile", (dir / "stamp.pdf").string(), (dir / "poppler").string()});
  ASSERT_EQ(poppler.exit_code, 0) << poppler.err;
  const ts::CommandResult mupdf = ts::run_command(
      {"mutool", "draw", "-q", "-r", "72", "-o", (dir / "mupdf.ppm").string(), (dir / "stamp.pdf").string(), "1"});
  ASSERT_EQ(mupdf.exit_code, 0) << mupdf.err;

  // With -singlefile pdftoppm adds no page number to the name it is given, hence plain
  // poppler.ppm.
  for (const auto& file : {dir / "poppler.ppm", dir / "mupdf.ppm"}) {
    const Ppm page = read_ppm(file);
    ASSERT_EQ(page.width, 200) << file;
    ASSERT_EQ(page.height, 200) << file;
    double difference = 0;
    int samples = 0;
    double outside = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        const std::size_t at = 3 * (static_cast<std::size_t>(y) * 200 + x);
        // The renderers may smooth the edge pixels of the box; they are left out either way.
        const bool inside = x >= 42 && x < 158 && y >= 92 && y < 148;
        // Columns 39 and 160 and rows 89 and 150 count as neither inside nor beyond, so an edge
        // pixel that was blended slightly outwards is not taken for stray drawing.
        const bool beyond = x < 39 || x >= 161 || y < 89 || y >= 151;
        if (beyond) {
          // The paper is white, so the distance from 255 is the amount of ink; the darkest channel
          // found anywhere counts.
          for (int c = 0; c < 3; ++c) outside = std::fmax(outside, 255 - page.rgb[at + c]);
        }
        // Inside, x runs 42 to 157 and y runs 92 to 147, which halve to columns 1 to 58 and rows 1
        // to 28, within the 60 by 30 picture.
        if (!inside) continue;
        // The picture's pixel under this page pixel's centre: two page pixels a picture pixel.
        const auto expected =
            over_white(pixels, static_cast<std::uint32_t>((x - 40) / 2), static_cast<std::uint32_t>((y - 90) / 2));
        for (int c = 0; c < 3; ++c) difference += std::fabs(page.rgb[at + c] - expected[c]);
        samples += 3;
      }
    }
    // Inside, the mean over all channels allows for resampling that differs between renderers.
    // Outside, the maximum is used, since a mean would hide a few stray pixels.
    EXPECT_LT(difference / samples, 3.0) << file;
    EXPECT_LE(outside, 1.0) << file << ": the stamp drew outside its box";
  }
}

}  // namespace
}  // namespace vellum::annot
