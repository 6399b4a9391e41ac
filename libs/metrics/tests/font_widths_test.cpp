/*
 * Checks how widths are read from PDF font dictionaries. The helpers build small fonts, which go
 * through font_widths_from_dict; the result is either a code-to-width map with an optional default
 * or no value at all. Simple fonts take their Widths array, else the built-in table under their
 * Encoding; Type0 fonts take W and DW of their descendant. The last test runs a whole resource
 * dictionary, where a font without widths is left out and does not spoil the others.
 */
#include "vellum/metrics/font_widths.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vellum::metrics {
namespace {

using pdf::Array;
using pdf::Dictionary;
using pdf::Object;

Dictionary dict(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dictionary d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

// Whole values become integer objects and the others reals, so 500 and 250.5 enter the array as
// different types. Values must fit an int, because the test for a whole number casts to it.
Array numbers(std::initializer_list<double> values) {
  Array array;
  for (double v : values) array.push_back(v == static_cast<int>(v) ? Object(static_cast<int>(v)) : Object::real(v));
  return array;
}

// Sets no Encoding, FirstChar or Widths, so unless a test adds Widths the result depends on the
// built-in table for base_font.
Dictionary simple_font(const char* subtype, const char* base_font) {
  return dict(
      {{"Type", Object::name("Font")}, {"Subtype", Object::name(subtype)}, {"BaseFont", Object::name(base_font)}});
}

// The encoding is an Object and not a string, so that a test can pass a stream in place of a name.
Dictionary type0_font(Object encoding, Dictionary cid_font) {
  return dict({{"Subtype", Object::name("Type0")},
               {"BaseFont", Object::name("ABCDEF+Noto")},
               {"Encoding", std::move(encoding)},
               {"DescendantFonts", Array{Object(std::move(cid_font))}}});
}

// With nothing extra the font has neither W nor DW, which leaves each code at the default width of
// 1000.
Dictionary cid_font(std::initializer_list<std::pair<const char*, Object>> extra) {
  Dictionary d = dict({{"Subtype", Object::name("CIDFontType2")}});
  for (const auto& [key, value] : extra) d.set(key, value);
  return d;
}

// Holds no objects, so any reference looked up in it dangles. It serves the tests whose fonts hold
// their values directly.
const pdf::Document kEmpty;

TEST(FontWidthsFromDict, ExplicitWidthsOfASimpleFont) {
  Dictionary font = simple_font("TrueType", "ABCDEF+Calibri");
  Array widths;
  // Each code gets a different width, so a shift by one would show: code 126 is i = 94 and must
  // read 494.
  for (int i = 0; i < 95; ++i) widths.emplace_back(400 + i);
  font.set("FirstChar", Object(32));
  font.set("LastChar", Object(126));
  font.set("Widths", widths);
  const auto result = font_widths_from_dict(kEmpty, font);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->widths.size(), 95u);
  EXPECT_EQ(result->widths.begin()->first, 32);
  EXPECT_EQ(result->widths.at(32), 400);
  EXPECT_EQ(result->widths.at(126), 494);
  // Codes outside FirstChar to LastChar have no width, since a simple font gets no default.
  EXPECT_FALSE(result->default_width);
  EXPECT_FALSE(result->two_byte);
}

TEST(FontWidthsFromDict, ExplicitWidthsEdgeValues) {
  // Zeros are stored, reals kept, a negative FirstChar counts from 0, non-numbers read as 0,
  // and codes wrap at 16 bits (the later entry wins).
  Dictionary font = simple_font("Type1", "Helvetica");
  font.set("FirstChar", Object(-5));
  font.set("Widths", Array{Object(0), Object::real(250.5), Object::name("x")});
  auto result = font_widths_from_dict(kEmpty, font);
  ASSERT_TRUE(result);
  // Only the three codes of the array are present although the base font is a standard one:
  // explicit Widths replace the built-in table, they do not add to it.
  EXPECT_EQ(result->widths, (std::map<std::uint16_t, double>{{0, 0}, {1, 250.5}, {2, 0}}));

  font.set("FirstChar", Object(65535));
  font.set("Widths", numbers({10, 20}));
  result = font_widths_from_dict(kEmpty, font);
  ASSERT_TRUE(result);
  // The second code is 65535 + 1 = 65536, which cut to 16 bits is 0.
  EXPECT_EQ(result->widths, (std::map<std::uint16_t, double>{{65535, 10}, {0, 20}}));

  font.set("FirstChar", Object::real(1e30));  // beyond 64 bits: the largest value, cut to 16 bits
  font.set("Widths", numbers({7}));
  result = font_widths_from_dict(kEmpty, font);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->widths, (std::map<std::uint16_t, double>{{65535, 7}}));
}

TEST(FontWidthsFromDict, StandardFontWithoutWidths) {
  Dictionary font = simple_font("Type1", "Helvetica");
  auto standard = font_widths_from_dict(kEmpty, font);  // no Encoding: StandardEncoding
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->widths.size(), 95u);
  EXPECT_EQ(standard->widths.begin()->first, 32);
  // StandardEncoding assigns codes from 161 upwards too, but the result stops at 126, so text with
  // such codes can't be measured with it.
  EXPECT_EQ(standard->widths.rbegin()->first, 126);
  EXPECT_EQ(standard->widths.at(39), 222);  // quoteright
  EXPECT_EQ(standard->widths.at(96), 222);  // quoteleft
  EXPECT_EQ(standard->widths.at(65), 667);
  EXPECT_FALSE(standard->widths.contains(128));
  EXPECT_FALSE(standard->default_width);

  font.set("Encoding", Object::name("WinAnsiEncoding"));
  const auto winansi = font_widths_from_dict(kEmpty, font);
  ASSERT_TRUE(winansi);
  EXPECT_EQ(winansi, standard_font_metrics("Helvetica"));
  // Code 39 tells the two encodings apart: 222 for quoteright above, 191 for quotesingle here.
  EXPECT_EQ(winansi->widths.at(39), 191);  // quotesingle
  for (std::uint16_t code = 32; code <= 255; ++code) {
    const bool unassigned = code == 127 || code == 129 || code == 141 || code == 143 || code == 144 || code == 157;
    EXPECT_EQ(winansi->widths.contains(code), !unassigned) << code;
  }

  font.set("Encoding", Object::name("MacRomanEncoding"));
  // An encoding without a built-in table gives no value, rather than the widths of wrong glyphs.
  EXPECT_FALSE(font_widths_from_dict(kEmpty, font));
  // An encoding dictionary: its base encoding's widths, but none for the codes its Differences
  // give other glyphs.
  font.set("Encoding",
           Object(dict({{"Type", Object::name("Encoding")}, {"BaseEncoding", Object::name("WinAnsiEncoding")}})));
  EXPECT_EQ(font_widths_from_dict(kEmpty, font), winansi);
  font.set("Encoding",
           Object(dict({{"BaseEncoding", Object::name("WinAnsiEncoding")},
                        {"Differences", Object(pdf::Array{Object(65), Object::name("Euro"), Object::name("bullet"),
                                                          Object(200), Object::name("a")})}})));
  // A number in Differences sets the code and the names after it take consecutive codes: 65 is
  // Euro, 66 is bullet, 200 is a. These codes lose their width even though the font has those
  // glyphs, while 67 keeps the 722 of C.
  const auto different = font_widths_from_dict(kEmpty, font);
  ASSERT_TRUE(different);
  EXPECT_FALSE(different->widths.contains(65));
  EXPECT_FALSE(different->widths.contains(66));
  EXPECT_FALSE(different->widths.contains(200));
  EXPECT_EQ(different->widths.at(67), 722);
  font.set("Encoding", Object(dict({{"Differences", Object(pdf::Array{Object(97), Object::name("b")})}})));
  const auto on_standard = font_widths_from_dict(kEmpty, font);  // no BaseEncoding: StandardEncoding
  ASSERT_TRUE(on_standard);
  // The 95 codes of StandardEncoding less code 97, which Differences gives to another glyph.
  EXPECT_EQ(on_standard->widths.size(), 94u);
  EXPECT_EQ(on_standard->widths.at(39), 222);
  font.set("Encoding", Object(dict({{"BaseEncoding", Object::name("MacRomanEncoding")}})));
  EXPECT_FALSE(font_widths_from_dict(kEmpty, font));
  font.set("Encoding", Object(dict({{"Differences", Object(7)}})));
  // Differences of the wrong type fail the font; they are not treated as empty, unlike Widths of
  // the wrong type below.
  EXPECT_FALSE(font_widths_from_dict(kEmpty, font));

  // Widths that are not an array fall back to the built-in table.
  Dictionary odd = simple_font("TrueType", "Times-Bold");
  odd.set("FirstChar", Object(32));
  odd.set("Widths", Object(5));
  const auto times = font_widths_from_dict(kEmpty, odd);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->widths.at(97), 500);
}

TEST(FontWidthsFromDict, OnlyTheTwelveFullStandardNames) {
  for (const char* name :
       {"Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold", "Times-Italic",
        "Times-BoldItalic", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}) {
    EXPECT_TRUE(font_widths_from_dict(kEmpty, simple_font("Type1", name))) << name;
  }
  // The short form names are no BaseFont names, and a subset prefix is not stripped, so without
  // Widths these fonts have nothing to fall back on.
  for (const char* name : {"Helv", "TiRo", "Cour", "Symbol", "ZapfDingbats", "ABCDEF+Helvetica", "ArialNarrow",
                           "ABCDEF+Arial", "Calibri"}) {
    EXPECT_FALSE(font_widths_from_dict(kEmpty, simple_font("Type1", name))) << name;
  }
  // The office names of the same faces measure as the standard fonts they stand for.
  for (const auto& [alias, standard] :
       std::vector<std::pair<const char*, const char*>>{{"Arial", "Helvetica"},
                                                        {"Arial,BoldItalic", "Helvetica-Bold"},
                                                        {"ArialMT", "Helvetica"},
                                                        {"TimesNewRomanPS-BoldMT", "Times-Bold"},
                                                        {"TimesNewRoman,Italic", "Times-Italic"},
                                                        {"CourierNew", "Courier"}}) {
    EXPECT_EQ(font_widths_from_dict(kEmpty, simple_font("TrueType", alias)),
              font_widths_from_dict(kEmpty, simple_font("Type1", standard)))
        << alias;
    // Two results without a value would also compare equal above, so this line proves that the
    // alias has widths at all.
    EXPECT_TRUE(font_widths_from_dict(kEmpty, simple_font("TrueType", alias))) << alias;
  }
  EXPECT_TRUE(font_widths_from_dict(kEmpty, simple_font("MMType1", "Courier")));
  // The Subtype decides before the name does: a standard BaseFont does not help a Type3 font, a
  // bare CID font or a dictionary without a Subtype.
  EXPECT_FALSE(font_widths_from_dict(kEmpty, simple_font("Type3", "Helvetica")));
  EXPECT_FALSE(font_widths_from_dict(kEmpty, simple_font("CIDFontType2", "Helvetica")));
  EXPECT_FALSE(font_widths_from_dict(kEmpty, dict({{"BaseFont", Object::name("Helvetica")}})));
  // A literal string with the right text is not a name object and counts as no Subtype.
  EXPECT_FALSE(font_widths_from_dict(
      kEmpty, dict({{"Subtype", Object::literal("Type1")}, {"BaseFont", Object::name("Helvetica")}})));
}

TEST(FontWidthsFromDict, ValuesAreResolvedThroughReferences) {
  pdf::Document doc;
  const pdf::ObjectRef widths = doc.add(Object(numbers({500, 600})));
  const pdf::ObjectRef first = doc.add(Object(65));
  const pdf::ObjectRef element = doc.add(Object(700));
  Dictionary font = simple_font("Type1", "ABCDEF+Foo");
  // FirstChar and Widths are both indirect here, and further down the array elements are as well,
  // so each level has to be resolved on its own.
  font.set("FirstChar", Object(first));
  font.set("Widths", Object(widths));
  auto result = font_widths_from_dict(doc, font);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->widths, (std::map<std::uint16_t, double>{{65, 500}, {66, 600}}));

  font.set("Widths", Array{Object(element), Object(pdf::ObjectRef{77, 0})});  // a dangling element reads as 0
  result = font_widths_from_dict(doc, font);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->widths, (std::map<std::uint16_t, double>{{65, 700}, {66, 0}}));

  // A dangling Widths reference is the wrong type: the built-in path, which this name lacks.
  font.set("Widths", Object(pdf::ObjectRef{78, 0}));
  EXPECT_FALSE(font_widths_from_dict(doc, font));

  // The resolver of another model (the form code's) is used the same way.
  std::size_t calls = 0;
  // The return type must be spelled out: without it the lambda would return a copy of the object,
  // and the reference taken from that would dangle.
  const ObjectResolver counting = [&](const Object& o) -> const Object& {
    ++calls;
    return doc.resolve(o);
  };
  font.set("Widths", Object(widths));
  EXPECT_TRUE(font_widths_from_dict(counting, font));
  // Only the use of the resolver is checked, not how many lookups it takes.
  EXPECT_GT(calls, 0u);
}

TEST(FontWidthsFromDict, CompositeIdentityH) {
  // W mixes its two forms: a code with a list (1 is 500, 2 is 600), then first code, last code and
  // one width for them all (10 to 20 are 250).
  Array w{Object(1), Object(numbers({500, 600})), Object(10), Object(20), Object(250)};
  const auto result = font_widths_from_dict(kEmpty, type0_font(Object::name("Identity-H"), cid_font({{"W", w}})));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->two_byte);
  EXPECT_EQ(result->default_width, 1000.0);
  std::map<std::uint16_t, double> expected = {{1, 500}, {2, 600}};
  for (std::uint16_t code = 10; code <= 20; ++code) expected[code] = 250;
  EXPECT_EQ(result->widths, expected);
  // The bytes are the codes 1, 10 and 256: one from the list, one from the range, and one that is
  // absent and takes the default.
  EXPECT_EQ(font_text_width(*result, std::string("\x00\x01\x00\x0A\x01\x00", 6)), 500.0 + 250 + 1000);
}

TEST(FontWidthsFromDict, CompositeWidthArrays) {
  // Without dw the DW entry stays unset, which is not the same case as a DW of some value.
  auto widths_of = [](Array w, std::optional<Object> dw = std::nullopt) {
    Dictionary cid = cid_font({{"W", Object(std::move(w))}});
    if (dw) cid.set("DW", *dw);
    return font_widths_from_dict(kEmpty, type0_font(Object::name("Identity-H"), cid));
  };
  // An incomplete range fails the whole font, whereas the lone trailing number in the next case is
  // ignored and DW still applies.
  EXPECT_FALSE(widths_of(Array{Object(10), Object(20)}));  // a range without its width
  const auto lone = widths_of(Array{Object(5)}, Object(300));
  ASSERT_TRUE(lone);
  EXPECT_TRUE(lone->widths.empty());
  EXPECT_EQ(lone->default_width, 300.0);

  // Ranges are cut at 65535 and a reversed range gives nothing; later entries win.
  const auto cut = widths_of(Array{Object(65530), Object(70000), Object(9), Object(30), Object(20), Object(1),
                                   Object(3), Object(4), Object(5), Object(4), Object(numbers({6}))});
  // Traced: 65530 to 70000 is cut to six codes of width 9, 30 to 20 adds nothing, 3 to 4 gives
  // both codes 5, and the list at 4 then replaces the second of them with 6.
  ASSERT_TRUE(cut);
  std::map<std::uint16_t, double> expected = {{3, 5}, {4, 6}};
  // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop would
  // never end.
  for (std::uint32_t code = 65530; code <= 65535; ++code) expected[static_cast<std::uint16_t>(code)] = 9;
  EXPECT_EQ(cut->widths, expected);

  // Negative starts clamp to 0; a list never wraps onto low codes.
  const auto clamp = widths_of(Array{Object(-4), Object(numbers({100})), Object(65535), Object(numbers({1, 2}))});
  ASSERT_TRUE(clamp);
  // The list at 65535 has a second width for code 65536, which is dropped. In the Widths array of
  // a simple font the same overflow wraps to code 0.
  EXPECT_EQ(clamp->widths, (std::map<std::uint16_t, double>{{0, 100}, {65535, 1}}));

  // W missing or not an array: every code takes DW.
  const auto none = font_widths_from_dict(kEmpty, type0_font(Object::name("Identity-H"), cid_font({{"W", Object(3)}})));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->widths.empty());
  EXPECT_EQ(none->default_width, 1000.0);
}

TEST(FontWidthsFromDict, CompositeFontsThatHaveNoWidths) {
  // Identity-H reads two bytes directly as the CID that W is keyed by. The encodings here give no
  // value even though the descendant itself is usable and would have the default width.
  EXPECT_FALSE(font_widths_from_dict(kEmpty, type0_font(Object::name("Identity-V"), cid_font({}))));
  EXPECT_FALSE(font_widths_from_dict(kEmpty, type0_font(Object::name("UniJIS-UCS2-H"), cid_font({}))));
  EXPECT_FALSE(font_widths_from_dict(kEmpty, type0_font(Object(pdf::Stream{}), cid_font({}))));
  Dictionary no_encoding = type0_font(Object::name("Identity-H"), cid_font({}));
  // A missing Encoding is not taken as Identity-H.
  no_encoding.remove("Encoding");
  EXPECT_FALSE(font_widths_from_dict(kEmpty, no_encoding));
  Dictionary empty_descendants = type0_font(Object::name("Identity-H"), cid_font({}));
  empty_descendants.set("DescendantFonts", Array{});
  EXPECT_FALSE(font_widths_from_dict(kEmpty, empty_descendants));
  Dictionary bad_descendant = empty_descendants;
  // The array has an element this time, but its reference leads nowhere, so there is still no
  // descendant dictionary to read.
  bad_descendant.set("DescendantFonts", Array{Object(pdf::ObjectRef{9, 0})});
  EXPECT_FALSE(font_widths_from_dict(kEmpty, bad_descendant));
}

TEST(ResourceFontWidths, KeepsOnlyFontsWithWidths) {
  pdf::Document doc;
  const pdf::ObjectRef helvetica = doc.add(Object(simple_font("Type1", "Helvetica")));
  // One usable font stands among three that have no widths: a Type3 font, a number and a dangling
  // reference. F1 and the font dictionary itself are indirect, so both must be resolved before
  // anything is found.
  Dictionary fonts = dict({{"T3", Object(simple_font("Type3", "Foo"))},
                           {"F1", Object(helvetica)},
                           {"Bad", Object(5)},
                           {"Gone", Object(pdf::ObjectRef{40, 0})}});
  const pdf::ObjectRef font_dict = doc.add(Object(fonts));
  const auto result = resource_font_widths(doc, dict({{"Font", Object(font_dict)}}));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.begin()->first, "F1");
  // 222 is the quoteright of StandardEncoding, which shows that the font went through the same
  // path as in the single-font tests.
  EXPECT_EQ(result.at("F1").widths.at(39), 222);

  // Resources without a Font entry, or with one that is no dictionary, give an empty map and not
  // an error.
  EXPECT_TRUE(resource_font_widths(doc, Dictionary{}).empty());
  EXPECT_TRUE(resource_font_widths(doc, dict({{"Font", Object::name("F1")}})).empty());
}

}  // namespace
}  // namespace vellum::metrics
