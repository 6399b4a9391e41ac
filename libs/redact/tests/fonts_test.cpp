// A glyph goes only when an area covers it as drawn: over the middle of its band (or within it)
// from its font's descent to its ascent at the size, read from the descriptor, else the embedded
// program, else the FontBBox, else the standard face, else a default, a reach taller than the em
// scaled down to one em; and by its own outline when the text is turned.
#include <gtest/gtest.h>

#include <string>

#include "redact_fixtures.hpp"
#include "vellum/redact/page.hpp"

namespace vellum::redact {
namespace {

using test::load;
using test::one_page;
using test::page_text;

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

std::string be16(int v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(static_cast<int>(v >> 16)) + be16(static_cast<int>(v & 0xFFFF)); }

// The smallest TrueType program the reach is read from: head (units per em) and hhea (ascender,
// descender).
std::string sfnt(int units, int ascender, int descender) {
  std::string head(54, '\0'), hhea(36, '\0');
  head.replace(18, 2, be16(units));
  hhea.replace(4, 2, be16(ascender));
  hhea.replace(6, 2, be16(descender));
  std::string font = be32(0x00010000) + be16(2) + be16(32) + be16(1) + be16(0);
  font += "head" + be32(0) + be32(12 + 32) + be32(54);
  font += "hhea" + be32(0) + be32(12 + 32 + 54) + be32(36);
  return font + head + hhea;
}

// Two glyphs of width 500 at 10 pt on the baseline 700 from x 100, in the given font (object 9)
// with its descriptor entries (object 10) and program (object 11, when given).
doc::DocModel line_in(const std::string& font_entries, const std::string& descriptor, const std::string& program = "") {
  std::vector<test::ts::NumberedObject> extra = {{9, "<< /Type /Font " + font_entries + " >>"}};
  if (!descriptor.empty()) extra.push_back({10, "<< /Type /FontDescriptor /FontName /X " + descriptor + " >>"});
  if (!program.empty())
    extra.push_back({11, "<< /Filter /ASCIIHexDecode /Length ? >>\nstream\n" + hex(program) + "\nendstream"});
  return load(one_page("BT /F1 10 Tf 100 700 Td (AB) Tj ET", "/Resources << /Font << /F1 9 0 R >> >>", extra));
}

const std::string kOwnWidths = "/Subtype /TrueType /BaseFont /X /FirstChar 65 /Widths [500 500] /FontDescriptor 10 0 R";

struct FontCase {
  const char* name;
  std::string font;
  std::string descriptor;
  std::string program;
  double descent, ascent;  // thousandths of the size the glyphs reach
};

// A reach taller than the em, as the line draws it: one em, parted as the font parts it.
FontCase within_em(FontCase c) {
  const double tall = c.ascent - c.descent;
  c.descent = c.descent * 1000 / tall;
  c.ascent = c.ascent * 1000 / tall;
  return c;
}

class GlyphReach : public testing::TestWithParam<FontCase> {};

// An area from beyond the reach leaves the glyphs while it stops short of the middle of their
// band, and takes them once it passes it, from above and from below; a thin one within the band
// takes them wherever it lies.
TEST_P(GlyphReach, GlyphsGoOnlyWhereTheyAreDrawn) {
  const FontCase& c = GetParam();
  const double top = 700 + c.ascent / 100, bottom = 700 + c.descent / 100, middle = (top + bottom) / 2;
  const struct {
    Area area;
    bool taken;
  } bands[] = {{{90, top + 0.05, 200, top + 3}, false},       {{90, middle + 0.05, 200, top + 3}, false},
               {{90, middle - 0.05, 200, top + 3}, true},     {{90, bottom - 3, 200, bottom - 0.05}, false},
               {{90, bottom - 3, 200, middle - 0.05}, false}, {{90, bottom - 3, 200, middle + 0.05}, true},
               {{90, middle + 1, 200, top - 0.5}, true},      {{90, bottom + 0.5, 200, middle - 1}, true}};
  for (const auto& band : bands) {
    auto model = line_in(c.font, c.descriptor, c.program);
    auto done = redact_area(model, 0, band.area, {1, 1, 1});
    ASSERT_TRUE(done) << done.error().message();
    const std::string text = page_text(model, 0);
    EXPECT_EQ(text.find("(AB) Tj") == std::string::npos, band.taken)
        << "band " << band.area.y0 << " to " << band.area.y1 << ":\n"
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, GlyphReach,
    testing::Values(
        FontCase{"Descriptor", kOwnWidths, "/Ascent 700 /Descent -150 /FontBBox [0 -300 500 1100]", "", -150, 700},
        // Some writers give the descent positive.
        FontCase{"DescentGivenPositive", kOwnWidths, "/Ascent 700 /Descent 150", "", -150, 700},
        // LibreOffice gives 0 and 0 beside the whole face's FontBBox, taller than its lines are
        // apart: the embedded program's own ascender and descender stand.
        within_em({"ProgramWhenTheDescriptorSaysNothing", kOwnWidths,
                   "/Ascent 0 /Descent 0 /FontBBox [-558 -374 716 1028] /FontFile2 11 0 R", sfnt(2048, 1901, -483),
                   -483 * 1000.0 / 2048, 1901 * 1000.0 / 2048}),
        within_em({"FontBBoxWithoutAProgram", kOwnWidths, "/Ascent 0 /Descent 0 /FontBBox [-558 -374 716 1028]", "",
                   -374, 1028}),
        // Taller than its lines are apart: within the em, the lines beside keep their glyphs.
        within_em({"DescriptorTallerThanTheEm", kOwnWidths, "/Ascent 1500 /Descent -500", "", -500, 1500}),
        FontCase{"StandardFace", "/Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding", "", "", -217,
                 683},
        FontCase{"StandardFaceOfAnotherName",
                 "/Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 65 /Widths [500 500]", "", "", -207, 718},
        FontCase{"NothingKnown", "/Subtype /TrueType /BaseFont /Private /FirstChar 65 /Widths [500 500]", "", "",
                 kDefaultGlyphDescent, kDefaultGlyphAscent}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// A line turned by 45 degrees: an area beside a glyph's outline, inside the upright box around
// it, leaves the glyph.
TEST(GlyphOutline, ATurnedGlyphIsTestedByItsOwnOutline) {
  const std::string font =
      "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 65 /Widths [1000] "
      "/FontDescriptor 10 0 R >>";
  const std::string descriptor = "<< /Type /FontDescriptor /FontName /X /Ascent 1000 /Descent 0 >>";
  // The glyph A is the square (0,0)-(10,10) turned about the origin: its corners (0,0),
  // (7.07,7.07), (0,14.14), (-7.07,7.07) from the point 200 500.
  auto turned = [&] {
    return load(one_page("BT /F1 10 Tf 0.7071068 0.7071068 -0.7071068 0.7071068 200 500 Tm (A) Tj ET",
                         "/Resources << /Font << /F1 9 0 R >> >>", {{9, font}, {10, descriptor}}));
  };
  auto beside = turned();
  ASSERT_TRUE(redact_area(beside, 0, {204, 500, 207, 503}, {1, 1, 1}));
  EXPECT_NE(page_text(beside, 0).find("(A) Tj"), std::string::npos) << page_text(beside, 0);
  // Over the middle of the glyph's band, which runs from (-3.54, 3.54) to (3.54, 10.61).
  auto over = turned();
  ASSERT_TRUE(redact_area(over, 0, {198, 505, 202, 509}, {1, 1, 1}));
  EXPECT_EQ(page_text(over, 0).find("(A) Tj"), std::string::npos) << page_text(over, 0);
}

// A font size below one under a scaling text matrix is the glyphs' size, not one unit.
TEST(GlyphReach, ASmallSizeUnderAScalingMatrixReachesWhatItDraws) {
  auto model = load(one_page("BT /F1 0.5 Tf 20 0 0 20 100 700 Tm (AB) Tj ET", "/Resources << /Font << /F1 9 0 R >> >>",
                             {{9, "<< /Type /Font " + kOwnWidths + " >>"},
                              {10, "<< /Type /FontDescriptor /FontName /X /Ascent 700 /Descent -200 >>"}}));
  // The glyphs reach from 2 pt below the baseline to 7 pt above it (0.5 × 20 × 0.7), their band's
  // middle 2.5 pt above it; an area from 4 pt above it is clear (at a size of one, the middle
  // would be 5 pt above it).
  ASSERT_TRUE(redact_area(model, 0, {90, 704, 200, 720}, {1, 1, 1}));
  EXPECT_NE(page_text(model, 0).find("(AB) Tj"), std::string::npos) << page_text(model, 0);
}

}  // namespace
}  // namespace vellum::redact
