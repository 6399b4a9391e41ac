// Page layout: glyph fonts and styles, images with JPEG pass-through, rule strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engine_fixture.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::page_pdf;
using testing::shared_engine;
namespace fs = std::filesystem;

// A failed layout is recorded as a non-fatal failure and an empty PageLayout comes back, so
// callers go on to their own checks without touching an error as a value.
PageLayout layout_of(const std::vector<std::uint8_t>& pdf) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(pdf);
  auto layout = engine.page_layout(doc, 0);
  // The layout is read after its document is released, so it must hold its own glyphs, images and
  // strokes. Releasing ahead of the check also closes the document when the layout failed.
  engine.release_document(doc);
  EXPECT_TRUE(layout) << (layout ? "" : layout.error().message());
  return layout.value_or(PageLayout{});
}

// Without a descriptor the font has only its name to tell its style by. With one, the flags or
// weight passed in decide, since /ItalicAngle is fixed at 0 and /StemV at 80.
std::string font(const std::string& base, const std::string& descriptor = "") {
  std::string dict = "<< /Type /Font /Subtype /Type1 /BaseFont /" + base;
  if (!descriptor.empty())
    dict += " /FirstChar 32 /LastChar 126 /FontDescriptor << /Type /FontDescriptor /FontName /" + base +
            " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 " +
            descriptor + " >>";
  return dict + " >>";
}

// The pointer refers into the given layout, so that layout must outlive it. Names are compared
// exactly, case included, and null means that no glyph uses the font.
const LayoutGlyph* first_glyph_with_font(const PageLayout& layout, const std::string& name) {
  for (const auto& glyph : layout.glyphs)
    if (layout.fonts[glyph.font_index] == name) return &glyph;
  return nullptr;
}

// Bold can come from three places: the name in either case, a /FontWeight of 700, or the
// force-bold flag, as 262176 is 262144 + 32. Italic comes from its own flag, as 96 is 64 + 32.
// Plain has 32 alone and gets neither style.
TEST(PageLayout, FontTableBoldAndItalicRules) {
  std::string resources = "<< /Font << /F1 " + font("MyFont-Bold") + " /F2 " + font("MYFONT-BOLD") + " /F3 " +
                          font("Heavyset", "/Flags 32 /FontWeight 700") + " /F4 " + font("Forced", "/Flags 262176") +
                          " /F5 " + font("Plain", "/Flags 32") + " /F6 " + font("Slanted", "/Flags 96") + " >> >>";
  // Each Td moves on from the start of the previous one, so the six letters stand at x 50, 100 and
  // so on to 300, all on the baseline at 700.
  std::string content =
      "BT /F1 12 Tf 50 700 Td (a) Tj /F2 12 Tf 50 0 Td (b) Tj /F3 12 Tf 50 0 Td (c) Tj "
      "/F4 12 Tf 50 0 Td (d) Tj /F5 12 Tf 50 0 Td (e) Tj /F6 12 Tf 50 0 Td (f) Tj ET";
  PageLayout layout = layout_of(page_pdf(612, 792, content, resources));
  EXPECT_EQ(layout.width, 612);
  EXPECT_EQ(layout.height, 792);
  struct Expectation {
    const char* name;
    bool bold;
    bool italic;
  };
  for (const Expectation& e : {Expectation{"MyFont-Bold", true, false}, Expectation{"MYFONT-BOLD", true, false},
                               Expectation{"Heavyset", true, false}, Expectation{"Forced", true, false},
                               Expectation{"Plain", false, false}, Expectation{"Slanted", false, true}}) {
    const LayoutGlyph* glyph = first_glyph_with_font(layout, e.name);
    // Stops here when the font drew no glyph, as the lines below dereference the pointer.
    ASSERT_NE(glyph, nullptr) << e.name;
    EXPECT_EQ(glyph->bold, e.bold) << e.name;
    EXPECT_EQ(glyph->italic, e.italic) << e.name;
    EXPECT_NEAR(glyph->font_size, 12, 0.01) << e.name;
  }
  // Names differing only in case are two entries.
  EXPECT_EQ(std::count(layout.fonts.begin(), layout.fonts.end(), "MyFont-Bold"), 1);
  EXPECT_EQ(std::count(layout.fonts.begin(), layout.fonts.end(), "MYFONT-BOLD"), 1);
}

TEST(PageLayout, GlyphGeometryAndRotation) {
  std::string resources = "<< /Font << /F1 " + font("Helvetica") + " >> >>";
  // The second text matrix sends the x axis to 0 1 and the y axis to -1 0, a quarter turn
  // counter-clockwise about 300 300.
  PageLayout layout = layout_of(
      page_pdf(612, 792, "BT /F1 20 Tf 100 700 Td (A) Tj ET BT /F1 20 Tf 0 1 -1 0 300 300 Tm (B) Tj ET", resources));
  // A lower bound, as text extraction may put generated characters between the two; only the first
  // and last glyph are looked at.
  ASSERT_GE(layout.glyphs.size(), 2u);
  const LayoutGlyph& a = layout.glyphs.front();
  EXPECT_EQ(a.ch, U'A');
  EXPECT_NEAR(a.origin[0], 100, 0.5);
  // Origins are in user space with y growing upwards, so 700 is kept as drawn and not measured
  // from the top of the page.
  EXPECT_NEAR(a.origin[1], 700, 0.5);
  EXPECT_NEAR(a.font_size, 20, 0.01);
  EXPECT_NEAR(a.angle, 0, 0.01);
  EXPECT_FALSE(a.generated);
  const LayoutGlyph& b = layout.glyphs.back();
  EXPECT_EQ(b.ch, U'B');
  // Pdfium measures the angle clockwise: text turned a quarter counter-clockwise reads 270.
  EXPECT_NEAR(b.angle, 270, 0.5);
  // Its size is its own: the matrix's d alone would be 0.
  EXPECT_NEAR(b.font_size, 20, 0.01);
}

// The size is the font size times the scale of the matrix, whatever its direction: 10 under a
// scale of 2 gives 20, a mirrored d of -1 still gives 10, and at 45 degrees the root of 0.7071² +
// 0.7071² is about 1, so it stays 10.
TEST(PageLayout, SizesOfTurnedAndMirroredText) {
  std::string resources = "<< /Font << /F1 " + font("Helvetica") + " >> >>";
  struct Case {
    const char* matrix;
    float size;
  };
  for (const Case& c : {Case{"1 0 0 1 100 700", 10}, Case{"0 -1 1 0 300 300", 10}, Case{"1 0 0 -1 100 400", 10},
                        Case{"2 0 0 2 100 500", 20}, Case{"0.7071 0.7071 -0.7071 0.7071 200 200", 10}}) {
    PageLayout layout =
        layout_of(page_pdf(612, 792, std::string("BT /F1 10 Tf ") + c.matrix + " Tm (X) Tj ET", resources));
    ASSERT_EQ(layout.glyphs.size(), 1u) << c.matrix;
    EXPECT_NEAR(layout.glyphs[0].font_size, c.size, 0.01) << c.matrix;
  }
}

TEST(PageLayout, RotationAndVisibleBox) {
  auto rotated = [](const std::string& extra) {
    return testsupport::build_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + extra + " /Contents 4 0 R >>"},
        {4, "<< /Length ? >>\nstream\n0 0 m 10 0 l S\nendstream"},
    });
  };
  struct Case {
    const char* extra;
    PageFrame frame;
    float width, height;
  };
  // Quarter turns swap the sides, 612 x 792 becoming 792 x 612, while a half turn keeps them: the
  // CropBox from 50 100 to 350 500 stays 300 x 400. The frame's box is unturned in every case.
  for (const Case& c : {Case{"", {0, {0, 0, 612, 792}}, 612, 792}, Case{"/Rotate 90", {90, {0, 0, 612, 792}}, 792, 612},
                        Case{"/Rotate -90", {270, {0, 0, 612, 792}}, 792, 612},
                        Case{"/Rotate 180 /CropBox [50 100 350 500]", {180, {50, 100, 350, 500}}, 300, 400}}) {
    PageLayout layout = layout_of(rotated(c.extra));
    EXPECT_EQ(layout.frame, c.frame) << c.extra;
    EXPECT_FLOAT_EQ(layout.width, c.width) << c.extra;
    EXPECT_FLOAT_EQ(layout.height, c.height) << c.extra;
  }
}

// The JPEG bytes go into the stream as they are, with DCTDecode to name their coding. Width,
// height and colour space are written from the arguments and must agree with the JPEG. The matrix
// maps the unit square of the image onto the page.
std::string jpeg_image_page(const std::string& jpeg, int width, int height, const std::string& color_space,
                            const std::string& matrix) {
  std::ostringstream image;
  image << "<< /Type /XObject /Subtype /Image /Width " << width << " /Height " << height << " /ColorSpace /"
        << color_space << " /BitsPerComponent 8 /Filter /DCTDecode /Length ? >>\nstream\n"
        << jpeg << "\nendstream";
  auto pdf = testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R "
      ">>",
      "<< /Length ? >>\nstream\nq " + matrix + " cm /Im0 Do Q\nendstream",
      image.str(),
  });
  return std::string(pdf.begin(), pdf.end());
}

TEST(PageLayout, UprightJpegPassesThroughOthersAreDecoded) {
  // The two JPEGs are read from the corpus, so without it the test is skipped and does not fail.
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  auto color = testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_color.jpg");
  auto cmyk = testsupport::read_bytes(testsupport::corpus_dir() / "images/ocrmypdf-baiona_cmyk.jpg");
  std::string color_bytes(color.begin(), color.end());
  std::string cmyk_bytes(cmyk.begin(), cmyk.end());
  auto layout_for = [&](const std::string& jpeg, const std::string& space, const std::string& matrix) {
    std::string pdf = jpeg_image_page(jpeg, 640, 682, space, matrix);
    return layout_of(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  };
  // An upright placement at half a point per pixel: the 640 x 682 image covers x 100 to 420 and y
  // 200 to 541.
  PageLayout upright = layout_for(color_bytes, "DeviceRGB", "320 0 0 341 100 200");
  ASSERT_EQ(upright.images.size(), 1u);
  EXPECT_EQ(upright.images[0].encoding, LayoutImage::Encoding::Jpeg);
  // Passing through means the very bytes of the file, not an equal picture encoded again.
  EXPECT_EQ(upright.images[0].data, color);
  EXPECT_EQ(upright.images[0].width_px, 640u);
  EXPECT_EQ(upright.images[0].height_px, 682u);
  EXPECT_NEAR(upright.images[0].rect[0], 100, 0.01);
  // The rectangle runs left, top, right, bottom with y upwards, so the top, 200 + 341 = 541, comes
  // before the bottom, 200.
  EXPECT_NEAR(upright.images[0].rect[1], 541, 0.01);
  EXPECT_NEAR(upright.images[0].rect[2], 420, 0.01);
  EXPECT_NEAR(upright.images[0].rect[3], 200, 0.01);
  // Each case breaks one condition for passing through: a quarter turn, a mirrored x axis, and
  // CMYK colour in the same upright placement that passed above.
  for (const auto& [space, matrix, bytes] : {std::tuple{"DeviceRGB", "0 341 -320 0 400 100", &color_bytes},
                                             std::tuple{"DeviceRGB", "-320 0 0 341 420 200", &color_bytes},
                                             std::tuple{"DeviceCMYK", "320 0 0 341 100 200", &cmyk_bytes}}) {
    PageLayout decoded = layout_for(*bytes, space, matrix);
    ASSERT_EQ(decoded.images.size(), 1u) << space << " " << matrix;
    const LayoutImage& image = decoded.images[0];
    EXPECT_EQ(image.encoding, LayoutImage::Encoding::Rgba) << space << " " << matrix;
    // Without this an image of no pixels and no data would meet the size check below, as 0 equals
    // 0.
    EXPECT_GT(image.width_px, 0u);
    // Four bytes a pixel with no padding between rows. The first factor is widened so that the
    // product is computed in std::size_t.
    EXPECT_EQ(image.data.size(), std::size_t{image.width_px} * image.height_px * 4);
  }
}

TEST(PageLayout, HugeImagesAreLeftOut) {
  auto pdf = testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R "
      ">>",
      "<< /Length ? >>\nstream\nq 600 0 0 450 0 0 cm /Im0 Do Q\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 8000 /Height 6000 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length ? >>\nstream\n0000\nendstream",
  });
  // The image is declared as 8000 x 6000, 48 million pixels or 192 MB at four bytes each, though
  // it is drawn at only 600 x 450 points. The page must still give a layout, since layout_of
  // reports a failed one.
  EXPECT_TRUE(layout_of(pdf).images.empty());
}

TEST(PageLayout, RuleStrokes) {
  // A 100 x 50 rectangle from a move, three lines and a close; a diagonal; a line of 3.9 points.
  PageLayout layout = layout_of(
      page_pdf(612, 792, "100 100 m 200 100 l 200 150 l 100 150 l h S 300 300 m 400 400 l S 50 50 m 53.9 50 l S"));
  // Ends are put in order whatever way the line was drawn: left before right, and top before
  // bottom. The side drawn from 200 100 up to 200 150 thus reads 200 150 200 100, and the close
  // gives the fourth side. The diagonal and the 3.9 point line leave nothing.
  std::vector<Rect> expected{{100, 100, 200, 100}, {200, 150, 200, 100}, {100, 150, 200, 150}, {100, 150, 100, 100}};
  EXPECT_EQ(layout.rects, expected);
  EXPECT_TRUE(layout.glyphs.empty());
  EXPECT_TRUE(layout.fonts.empty());
  EXPECT_TRUE(layout.images.empty());
  // Unpainted paths count for nothing.
  EXPECT_TRUE(layout_of(page_pdf(612, 792, "100 100 m 200 100 l n")).rects.empty());
}

// The page asks for 100 strokes more than the limit, and those past it are dropped without failing
// the layout.
TEST(PageLayout, AtMost4000Strokes) {
  std::ostringstream fixed;
  for (int i = 0; i < 4100; ++i) {
    // Forty-one rows of 100 lines, each 5 points long with a gap of 1. The last starts at 594 410
    // and ends at x 599, so all lie on the page, none overlap, and each is longer than the 3.9
    // points found too short above.
    int x = (i % 100) * 6;
    int y = 10 + (i / 100) * 10;
    fixed << x << " " << y << " m " << x + 5 << " " << y << " l S\n";
  }
  PageLayout layout = layout_of(page_pdf(612, 792, fixed.str()));
  EXPECT_EQ(layout.rects.size(), 4000u);
}

}  // namespace
}  // namespace vellum::engine
