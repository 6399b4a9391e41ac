/*
 * Checks the lookup of built-in metrics by font name, the splitting of a string into glyph codes
 * with widths, and the helpers that read PDF numbers and references. The one-byte cases run on the
 * built-in Helvetica widths, which have no default, so an unknown code fails the whole string. The
 * two-byte cases use a hand-built FontWidths with a default width, which such a code takes
 * instead.
 */
#include "vellum/metrics/font_metrics.hpp"

#include <gtest/gtest.h>

namespace vellum::metrics {
namespace {

TEST(StandardFontMetrics, NamesAndAliases) {
  const auto helvetica = standard_font_metrics("Helvetica");
  ASSERT_TRUE(helvetica);
  EXPECT_EQ(standard_font_metrics("Helv"), helvetica);
  EXPECT_EQ(standard_font_metrics("Helvetica-Oblique"), helvetica);
  EXPECT_EQ(standard_font_metrics("TiRo"), standard_font_metrics("Times-Roman"));
  EXPECT_EQ(standard_font_metrics("Cour"), standard_font_metrics("Courier"));
  EXPECT_EQ(standard_font_metrics("Helvetica-BoldOblique"), standard_font_metrics("Helvetica-Bold"));
  EXPECT_FALSE(helvetica->default_width);
  EXPECT_FALSE(helvetica->two_byte);

  const auto courier = standard_font_metrics("Courier-BoldOblique");
  ASSERT_TRUE(courier);
  // The codes from 32 to 255 are 224, less the six that WinAnsiEncoding leaves unassigned.
  EXPECT_EQ(courier->widths.size(), 218u);
  for (const auto& [code, width] : courier->widths) EXPECT_EQ(width, 600) << code;

  EXPECT_EQ(standard_font_metrics("Arial"), helvetica);
  // A font dictionary's BaseFont: the form names are none of them.
  EXPECT_EQ(standard_base_font_metrics("Arial"), helvetica);
  EXPECT_EQ(standard_base_font_metrics("Courier-Bold"), standard_font_metrics("Cour"));
  EXPECT_FALSE(standard_base_font_metrics("Helv"));
  EXPECT_FALSE(standard_base_font_metrics("TiRo"));
  EXPECT_EQ(standard_font_metrics("TimesNewRomanPSMT"), standard_font_metrics("Times-Roman"));
  // Nothing is trimmed, case-folded or stripped of a subset prefix, so near misses get no metrics
  // rather than those of a similar face.
  for (const char* other : {"Symbol", "ZapfDingbats", "ZaDb", "ABCDEF+Helvetica", "helvetica", "Helvetica ", "arial",
                            "Arial Narrow", "Times", "Times-Oblique", ""}) {
    EXPECT_FALSE(standard_font_metrics(other)) << other;
  }
}

TEST(GlyphCodes, OneByteCodesWithWidthsAndSpaces) {
  const auto helvetica = *standard_font_metrics("Helvetica");
  EXPECT_EQ(font_text_width(helvetica, "Hi"), 944.0);  // 722 + 222
  EXPECT_EQ(font_text_width(helvetica, ""), 0.0);

  const auto codes = glyph_code_runs(helvetica, "a b");
  ASSERT_TRUE(codes);
  // Each entry holds the start and end byte offsets (end exclusive), the width, and whether the
  // code is a word space.
  const std::vector<GlyphCode> expected = {{0, 1, 556, false}, {1, 2, 278, true}, {2, 3, 556, false}};
  EXPECT_EQ(*codes, expected);
  EXPECT_TRUE(glyph_code_runs(helvetica, "")->empty());

  // No entry for code 127 and no default width: no partial answer.
  EXPECT_FALSE(glyph_code_runs(helvetica, "ab\x7F"));
  EXPECT_FALSE(font_text_width(helvetica, "ab\x7F"));
  // The explicit length keeps the NUL in the string; code 0 lies below the first table code, 32,
  // and has no width.
  EXPECT_FALSE(font_text_width(helvetica, std::string("a\0", 2)));
}

TEST(GlyphCodes, TwoByteCodes) {
  FontWidths cid;
  cid.two_byte = true;
  cid.default_width = 1000;
  cid.widths[0x0020] = 250;
  cid.widths[0x0102] = 500;

  // The third byte is half a code, so the string fails as a whole although 0x0102 before it has a
  // width.
  EXPECT_FALSE(glyph_code_runs(cid, std::string("\x01\x02\x00", 3)));
  EXPECT_FALSE(font_text_width(cid, std::string("\x01\x02\x00", 3)));

  // The high byte comes first, so 01 02 is code 0x0102. 7F 7F has no entry and takes the default:
  // 250 + 500 + 1000 = 1750.
  const std::string bytes("\x00\x20\x01\x02\x7F\x7F", 6);
  const auto codes = glyph_code_runs(cid, bytes);
  ASSERT_TRUE(codes);
  const std::vector<GlyphCode> expected = {{0, 2, 250, false}, {2, 4, 500, false}, {4, 6, 1000, false}};
  EXPECT_EQ(*codes, expected);  // code 32 of a two-byte font is no word space
  EXPECT_EQ(font_text_width(cid, bytes), 1750.0);
  EXPECT_EQ(font_text_width(cid, std::string("\x00\x20\x01\x02", 4)), 750.0);
}

TEST(ObjectHelpers, NumbersAndReferences) {
  EXPECT_EQ(object_as_f32(pdf::Object(7)), 7.0f);
  EXPECT_EQ(object_as_f32(pdf::Object::real(2.5)), 2.5f);
  EXPECT_EQ(object_as_f32(pdf::Object::name("W")), 0.0f);
  // A reference counts as a non-number here, as this helper has no document to look it up in.
  EXPECT_EQ(object_as_f32(pdf::Object(pdf::ObjectRef{1, 0})), 0.0f);

  pdf::Document doc;
  const pdf::ObjectRef ref = doc.add(pdf::Object(42));
  const pdf::Object reference(ref);
  EXPECT_EQ(metrics_resolve(doc, reference), pdf::Object(42));
  const pdf::Object dangling(pdf::ObjectRef{99, 0});
  // Addresses are compared: a reference that leads nowhere comes back as the very object passed
  // in, not as a null object or a copy.
  EXPECT_EQ(&metrics_resolve(doc, dangling), &dangling);
  const pdf::Object plain(3);
  EXPECT_EQ(&metrics_resolve(doc, plain), &plain);
}

}  // namespace
}  // namespace vellum::metrics
