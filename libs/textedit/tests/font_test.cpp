// Font dictionaries: style hints, ToUnicode, Type0 widths, the codes of shown and new text.

#include "vellum/textedit/font.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "glyphs.hpp"
#include "text_helpers.hpp"

namespace vellum::textedit {
namespace {

using test::load_model;
using test::stream_body;
namespace ts = vellum::testsupport;

// A document whose object 10 is the font under test (object 11 and up for its parts).
doc::DocModel font_model(const std::string& font, const std::vector<ts::NumberedObject>& parts = {}) {
  std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F 10 0 R >> >> >>"},
      {10, font},
  };
  objects.insert(objects.end(), parts.begin(), parts.end());
  return load_model(ts::build_pdf(objects));
}

FontInfo font_of(const std::string& font, const std::vector<ts::NumberedObject>& parts = {}) {
  const doc::DocModel model = font_model(font, parts);
  const FontMap map = page_font_map(model, 0);
  EXPECT_EQ(map.size(), 1u);
  return map.begin()->second;
}

std::string utf8(std::u32string_view text) { return utf8_of(std::vector<char32_t>(text.begin(), text.end())); }

TEST(FontStyle, NamesAndFlagsGiveTheHints) {
  struct Case {
    const char* base_font;
    const char* flags;  // FontDescriptor Flags, or empty for none
    const char* expected_base;
    bool bold, italic, serif, monospace;
  };
  const Case cases[] = {
      {"ABCDEF+Arial-BoldMT", "", "Arial-BoldMT", true, false, false, false},
      {"AB+Font", "", "AB+Font", false, false, false, false},
      {"ABCDEF+Bold", "", "Bold", true, false, false, false},
      {"Times-Roman", "", "Times-Roman", false, false, true, false},
      {"CourierNewPSMT", "", "CourierNewPSMT", false, false, false, true},
      {"DejaVuSerif", "", "DejaVuSerif", false, false, true, false},
      {"PTSansSerif", "", "PTSansSerif", false, false, false, false},
      {"Plain", "", "Plain", false, false, false, false},
      {"Plain", "2", "Plain", false, false, true, false},       // Serif flag
      {"Plain", "1", "Plain", false, false, false, true},       // FixedPitch
      {"Plain", "64", "Plain", false, true, false, false},      // Italic
      {"Plain", "262144", "Plain", true, false, false, false},  // ForceBold
      {"Helvetica-Oblique", "2", "Helvetica-Oblique", false, true, false, false},
      {"ABCDEF+Mono", "2", "Mono", false, false, false, true},  // monospace wins over the flag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_font + std::string(" flags ") + c.flags);
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(c.base_font);
    if (*c.flags) font += " /FontDescriptor << /Flags " + std::string(c.flags) + " >>";
    const FontInfo info = font_of(font + " >>");
    EXPECT_EQ(info.base_font, c.expected_base);
    EXPECT_EQ(info.bold, c.bold);
    EXPECT_EQ(info.italic, c.italic);
    EXPECT_EQ(info.serif, c.serif);
    EXPECT_EQ(info.monospace, c.monospace);
  }
}

TEST(ToUnicode, SectionsAndTokensAsTheCMapWritesThem) {
  struct Case {
    const char* cmap;
    std::map<Code, std::u32string> expected;
  };
  const Case cases[] = {
      {"beginbfrange <0000> <0002> <0041> endbfrange", {{0, U"A"}, {1, U"B"}, {2, U"C"}}},
      {"beginbfrange <0000> <0002> [<0041> <0042>] endbfrange", {{0, U"A"}, {1, U"B"}}},
      {"beginbfchar <010041> <0058> endbfchar", {{0x41, U"X"}}},
      {"beginbfchar <41> <005> endbfchar", {}},  // a three-digit destination
      {"beginbfchar <41> <58> endbfchar", {{0x41, U"X"}}},
      {"beginbfchar < 41 > <+58> <42> <0059> endbfchar", {{0x42, U"Y"}}},
      {"beginbfchar <+41> <D83DDE00> endbfchar", {{0x41, U"\U0001F600"}}},
      {"beginbfchar <41> <D83D> <42> <0042> endbfchar", {{0x42, U"B"}}},  // unpaired surrogate
      {"beginbfchar <41> <00410042> endbfchar", {{0x41, U"AB"}}},
      // bfrange wins over bfchar whichever comes first in the CMap.
      {"beginbfrange <41> <41> <0058> endbfrange beginbfchar <41> <0059> endbfchar", {{0x41, U"X"}}},
      {"beginbfchar <41> <0059> endbfchar beginbfrange <41> <41> <0058> endbfrange", {{0x41, U"X"}}},
      // The last unit counts up, wrapping within 16 bits.
      {"beginbfrange <01> <02> <00FFFF> endbfrange", {}},
      {"beginbfrange <01> <02> <0041FFFF> endbfrange", {{1, U"A\uFFFF"}, {2, std::u32string(U"A\0", 2)}}},
      // A begin marker without its end is ignored with the rest.
      {"beginbfchar <41> <0058> endbfchar beginbfchar <42> <0059>", {{0x41, U"X"}}},
      // An unclosed < ends the section's tokens.
      {"beginbfchar <41> <0058> <42 endbfchar", {{0x41, U"X"}}},
      // A triple whose first two are not hexadecimal is skipped one token at a time.
      {"beginbfrange [<01>] <41> <41> <0058> endbfrange", {{0x41, U"X"}}},
      {"beginbfrange <zz> <41> <0058> endbfrange", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmap);
    std::map<Code, std::string> expected;
    for (const auto& [code, text] : c.expected) expected.emplace(code, utf8(text));

    EXPECT_EQ(parse_tounicode(c.cmap), expected);
  }
}

TEST(ToUnicode, HostileRangesAreBounded) {
  std::string cmap = "beginbfrange\n";
  for (int i = 0; i < 200; ++i) cmap += "<0000> <FFFF> <0041>\n";
  cmap += "endbfrange";
  const auto map = parse_tounicode(cmap);
  EXPECT_EQ(map.size(), 65536u - 2048u) << "every code but those landing on a surrogate";
}

TEST(Type0Widths, WArrayGroupsAndDefault) {
  struct Case {
    const char* w;
    const char* dw;
    std::map<Code, double> expected;
    double default_width;
  };
  const Case cases[] = {
      {"[1 [500 600] 10 20 300]",
       "",
       {{1, 500},
        {2, 600},
        {10, 300},
        {11, 300},
        {12, 300},
        {13, 300},
        {14, 300},
        {15, 300},
        {16, 300},
        {17, 300},
        {18, 300},
        {19, 300},
        {20, 300}},
       1000},
      {"[70000 [500]]", "/DW 250", {}, 250},
      {"[65535 [1 2 3]]", "", {{65535, 1}}, 1000},
      {"[5 3 100]", "", {}, 1000},            // a range running backwards
      {"[1 [500] 7]", "", {{1, 500}}, 1000},  // a truncated group ends the reading, keeps what came before
      {"[1 2]", "", {}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const FontInfo info = font_of(
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
        "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /W " +
        std::string(c.w) + " " + c.dw + " >>] >>");
    EXPECT_TRUE(info.two_byte);
    EXPECT_EQ(info.cid_widths, c.expected);
    EXPECT_EQ(info.default_width, c.default_width);
  }
}

TEST(FontCodes, WinAnsiWithDifferences) {
  const FontInfo info = font_of(
      "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [128 /Euro /bullet 200 /x /g31] >> >>");
  ASSERT_TRUE(info.encoding);
  EXPECT_EQ(*info.encoding, (std::vector<std::uint8_t>{128, 129, 200, 201}));
  // The Differences read through their glyph names; a name standing for nothing known is U+FFFD.
  EXPECT_EQ(decode_shown_text(info,
                              "\x80\x81"
                              "A\xE9\xC8\xC9"),
            "\u20AC\u2022"
            "A\u00E9x\uFFFD");
  EXPECT_EQ(encode_for_font(info, "\u20AC and \u20AC").value(), "\x80 and \x80");
  EXPECT_EQ(encode_for_font(info, "x").value(), "x") << "the base encoding's code first";
  // 0xC8 and 0xC9 (\u00C8, \u00C9 in WinAnsiEncoding) now show other glyphs.
  EXPECT_EQ(encode_for_font(info, "\u00C8\u00C9\u00C8").error(), (std::vector<char32_t>{U'\u00C8', U'\u00C9'}));
  EXPECT_EQ(encode_for_font(info, "caf\u00E9").value(), "caf\xE9");
}

TEST(GlyphNames, TextByTheGlyphListRules) {
  const std::pair<const char*, std::u32string> cases[] = {
      {"A", U"A"},
      {"fi", U"\uFB01"},
      {"Delta", U"\u2206"},
      {"quotedblleft", U"\u201C"},
      {"f_f_i", U"ffi"},
      {"a.sc", U"a"},
      {"uni0041", U"A"},
      {"uni00410042", U"AB"},
      {"uni004", U""},
      {"uniD800", U""},  // a surrogate is no character
      {"u1F600", U"\U0001F600"},
      {"u110000", U""},
      {"g31", U""},
      {".notdef", U""},
      {"a_g31_b", U"ab"},  // parts that stand for nothing drop out
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(glyph_name_text(name), utf8(text)) << name;
}

TEST(FontCodes, ToUnicodeThenTheEncodingsNames) {
  // A ToUnicode map for one ligature only (as xdvipdfmx writes them): every other code reads
  // through the Encoding, and new text encodes through the same chain.
  const FontInfo info = font_of(
      "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 11 0 R /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [27 /ff /fi] >> >>",
      {{11, stream_body("beginbfchar <1B> <FB00> <61> <0042> endbfchar")}});
  EXPECT_EQ(decode_shown_text(info,
                              "\x1B\x1C"
                              "ab"),
            "\uFB00\uFB01"
            "Bb");
  EXPECT_EQ(encode_for_font(info, "\uFB01\uFB00Bb").value(),
            "\x1C\x1B"
            "ab");
  EXPECT_EQ(encode_for_font(info, "a").error(), (std::vector<char32_t>{U'a'})) << "code 0x61 reads as B";

  // StandardEncoding's own names (quoteright at 39), Differences over them, no ASCII guess for a
  // named glyph.
  const FontInfo standard = font_of(
      "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding /StandardEncoding "
      "/Differences [65 /Alpha /circlecopyrt] >> >>");
  EXPECT_EQ(decode_shown_text(standard, "'AB\x01"), "\u2019\u0391\uFFFD\x01");

  // A ligature the ToUnicode map spells out is taken for those letters.
  const FontInfo ligatures = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 11 0 R >>",
                                     {{11, stream_body("beginbfchar <0C> <00660069> <66> <0066> <69> <0069> "
                                                       "<0E> <006600660069> endbfchar")}});
  EXPECT_EQ(encode_for_font(ligatures, "fifiiffi").value(), "\x0C\x0C\x69\x0E");
}

TEST(FontCodes, SpacesTheFontCannotShowBecomeGaps) {
  const FontInfo tex = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 11 0 R >>",
                               {{11, stream_body("beginbfrange <61> <64> <0061> endbfrange")}});
  const auto gapped = codes_for_new_text(tex, "ab  c d", 333);
  ASSERT_TRUE(gapped);
  ASSERT_EQ(gapped->size(), 1u);
  EXPECT_FALSE(gapped->front().standard_face);
  EXPECT_EQ(gapped->front().codes, "abcd");
  EXPECT_EQ(gapped->front().gaps, (std::vector<TextGap>{{2, -666}, {3, -333}}));
  // Without a gap of the run's own, a quarter of the size.
  EXPECT_EQ(codes_for_new_text(tex, " a", std::nullopt)->front().gaps, (std::vector<TextGap>{{0, -250}}));
  // Any other character the font lacks goes to the standard face, the rest stays in the font.
  const auto fallback = codes_for_new_text(tex, "a b!", 333);
  ASSERT_TRUE(fallback);
  ASSERT_EQ(fallback->size(), 2u);
  EXPECT_EQ((*fallback)[0].codes, "ab");
  EXPECT_EQ((*fallback)[0].gaps, (std::vector<TextGap>{{1, -333}}));
  EXPECT_FALSE((*fallback)[0].standard_face);
  EXPECT_EQ((*fallback)[1].codes, "!");
  EXPECT_EQ((*fallback)[1].standard_face, "Helvetica");
  EXPECT_EQ(fallback_face(*fallback), "Helvetica");
  // A font with a space code keeps showing it.
  const FontInfo winansi = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const auto spaced = codes_for_new_text(winansi, "a b", 333);
  EXPECT_EQ(spaced->front().codes, "a b");
  EXPECT_TRUE(spaced->front().gaps.empty());
  EXPECT_FALSE(fallback_face(*spaced));
}

TEST(FontCodes, DecodeAndEncodeByKindOfFont) {
  const FontInfo bare = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /X >>");
  EXPECT_EQ(decode_shown_text(bare, "Ab\xE9"), "Ab\uFFFD");
  EXPECT_EQ(encode_for_font(bare, "Ab\n").value(), "Ab\n");
  EXPECT_EQ(encode_for_font(bare, "\u00E9").error(), (std::vector<char32_t>{U'\u00E9'}));

  const FontInfo mapped = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 11 0 R >>",
                                  {{11, stream_body("beginbfchar <01> <0048> <02> <0069> <0103> <004A> endbfchar")}});
  EXPECT_EQ(decode_shown_text(mapped, "\x01\x02\x03"), "Hi\uFFFD");
  EXPECT_EQ(encode_for_font(mapped, "Hi").value(), "\x01\x02");
  EXPECT_FALSE(encode_for_font(mapped, "J")) << "a code above 255 in a one-byte font";

  const FontInfo composite = font_of(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode 11 0 R "
      "/DescendantFonts [<< /Subtype /CIDFontType2 /W [1 [500 600]] >>] >>",
      {{11, stream_body("beginbfchar <0001> <0048> <0002> <0069> endbfchar")}});
  EXPECT_EQ(decode_shown_text(composite, std::string("\x00\x01\x00\x02\x07", 5)), "Hi\uFFFD");
  EXPECT_EQ(encode_for_font(composite, "iH").value(), std::string("\x00\x02\x00\x01", 4));
  EXPECT_EQ(text_width_for_font(composite, std::string("\x00\x01\x00\x02\x05", 5)), 2.1);  // 500 + 600 + DW 1000

  const FontInfo no_map = font_of(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
      "/DescendantFonts [<< /Subtype /CIDFontType2 >>] >>");
  EXPECT_EQ(decode_shown_text(no_map, std::string("\x00\x41", 2)), "\uFFFD");
  EXPECT_FALSE(encode_for_font(no_map, "A"));
}

TEST(FontCodes, OnlyTheCharactersTheFontLacksFallBack) {
  const FontInfo bold_italic = font_of(
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Foo-BoldItalic /Encoding /Identity-H /ToUnicode 11 0 R "
      "/DescendantFonts [<< /Subtype /CIDFontType2 >>] >>",
      {{11, stream_body("beginbfchar <0001> <0048> endbfchar")}});
  // Each stretch of characters the font lacks goes to WinAnsiEncoding, between the font's own.
  const auto codes = codes_for_new_text(bold_italic, "HIJH");
  ASSERT_TRUE(codes);
  ASSERT_EQ(codes->size(), 3u);
  EXPECT_EQ((*codes)[0].codes, std::string("\x00\x01", 2));
  EXPECT_FALSE((*codes)[0].standard_face);
  EXPECT_EQ((*codes)[1].codes, "IJ");
  EXPECT_EQ((*codes)[1].standard_face, "Helvetica-BoldOblique");
  EXPECT_EQ((*codes)[2].codes, std::string("\x00\x01", 2));
  const auto own = codes_for_new_text(bold_italic, "HH");
  ASSERT_TRUE(own);
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ(own->front().codes, std::string("\x00\x01\x00\x01", 4));
  EXPECT_FALSE(fallback_face(*own));
  // A two-byte font without ToUnicode shows nothing of its own.
  const FontInfo unmapped = font_of(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
      "/DescendantFonts [<< /Subtype /CIDFontType2 >>] >>");
  const auto whole = codes_for_new_text(unmapped, "H i");
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ(whole->front().codes, "H i");
  EXPECT_EQ(whole->front().standard_face, "Helvetica");

  // Only the characters neither the font nor WinAnsiEncoding has are named.
  const auto missing = codes_for_new_text(bold_italic, "H\u0142 \u03A9\u0142\u00e9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "the standard PDF fonts have no character for: \u0142\u03A9 (without an embedded font, text is "
            "limited to the Western European characters of WinAnsiEncoding)");
}

TEST(FontCodes, StandardFontsWithoutWidthsTakeTheStandardMetrics) {
  // A standard font the file does not embed may leave its widths out, under its own name or the
  // one a word processor gives it; its codes measure as the standard face's glyphs, read through
  // the font's own encoding. Widths in thousandths: Helvetica H 722 e 556 l 222 o 556,
  // é 556, ’ 222; Helvetica-Bold A 722; Times-Italic B 611; Courier 600.
  struct Case {
    const char* font;
    std::string codes;
    std::optional<double> width;
  };
  const Case cases[] = {
      {"/BaseFont /Helvetica /Encoding /MacRomanEncoding", "Hello\x8E\xD5", 3.056},
      {"/BaseFont /Arial,Bold /Encoding /WinAnsiEncoding", "A", 0.722},
      {"/BaseFont /Arial-BoldMT", "A", 0.722},
      {"/BaseFont /TimesNewRomanPS-ItalicMT /Encoding << /Differences [65 /B] >>", "A", 0.611},
      {"/BaseFont /CourierNew /Encoding /MacRomanEncoding", "'\xD5", 1.2},
      {"/BaseFont /Helvetica /Encoding /MacRomanEncoding", "\xF0", std::nullopt},  // unassigned
      {"/BaseFont /ArialNarrow /Encoding /WinAnsiEncoding", "A", std::nullopt},
      {"/BaseFont /Symbol", "A", std::nullopt},
      {"/BaseFont /Bare", "A", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const FontInfo info = font_of(std::string("<< /Type /Font /Subtype /Type1 ") + c.font + " >>");
    const auto width = text_width_for_font(info, c.codes);
    ASSERT_EQ(width.has_value(), c.width.has_value());
    if (width) {
      EXPECT_NEAR(*width, *c.width, 1e-9);
    }
  }
  // A program of its own draws it with the program's widths, which nothing here reads.
  const FontInfo embedded = font_of(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /Encoding /MacRomanEncoding /FontDescriptor 11 0 R >>",
      {{11, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontFile2 12 0 R >>"},
       {12, stream_body("not a font")}});
  EXPECT_FALSE(text_width_for_font(embedded, "A"));
}

TEST(FontCodes, MacRomanAboveAscii) {
  const FontInfo mac = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>");
  EXPECT_EQ(decode_shown_text(mac, "\x80\x8E\xA5\xCA\xD1\xD2\xD5\xDE\xF0\xFF"),
            "\u00C4\u00E9\u2022 \u2014\u201C\u2019\uFB01\uFFFD\u02C7");
  EXPECT_EQ(encode_for_font(mac, "caf\u00E9 \u201C\u2014\u201D").value(), "caf\x8E \xD2\xD1\xD3");
  EXPECT_EQ(encode_for_font(mac, "\u0160").error(), (std::vector<char32_t>{U'\u0160'}));
}

TEST(FontCodes, WhatStandsAsItStoodKeepsItsCodes) {
  // Code 5 has no text (it reads as U+FFFD); codes 0x71 and 0x61 both read as a.
  const FontInfo font =
      font_of("<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 0 /LastChar 0 /Widths [0] /ToUnicode 11 0 R >>",
              {{11, stream_body("beginbfrange <61> <64> <0061> endbfrange beginbfchar <71> <0061> endbfchar")}});
  // "ab\uFFFDc qd": the codes 61 62 05 63, a space read from a TJ number, 71 64.
  const std::string old_text = "ab\uFFFDc ad";
  const ShownCode shown[] = {{0x61, 1}, {0x62, 2}, {0x05, 5}, {0x63, 6}, {std::nullopt, 7}, {0x71, 8}, {0x64, 9}};
  const ShownText old{old_text, shown};
  struct Case {
    const char* text;
    std::string codes;  // the stretch in the font's own codes, when the text is accepted
  };
  const Case cases[] = {
      {"ab\uFFFDc ad",
       "ab\x05"
       "cqd"},  // unchanged
      {"ab\uFFFDc add",
       "ab\x05"
       "cqdd"},  // a common start
      {"d ab\uFFFDc ad",
       "dab\x05"
       "cqd"},  // a common end
      {"ad ab\uFFFDc",
       "qdab\x05"
       "c"},  // the words moved
      {"ad ab\uFFFDc ad a",
       "qdab\x05"
       "cada"},                // a word once, then typed
      {"ab\uFFFD", "ab\x05"},  // the end cut off
      {"a\uFFFD", ""},         // the word changed: U+FFFD typed
      {"b\uFFFDc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto codes = codes_for_new_text(font, c.text, 300, old);
    if (c.codes.empty()) {
      ASSERT_FALSE(codes);
      EXPECT_EQ(codes.error().characters, (std::vector<char32_t>{U'\uFFFD'}));
      continue;
    }
    ASSERT_TRUE(codes) << codes.error().message();
    ASSERT_EQ(codes->size(), 1u);
    EXPECT_EQ(codes->front().codes, c.codes);
    EXPECT_FALSE(codes->front().standard_face);
  }
  // Codes that do not read as the old text from start to end keep nothing.
  const ShownCode short_codes[] = {{0x61, 1}, {0x62, 2}};
  EXPECT_FALSE(codes_for_new_text(font, "ab\uFFFDc ad", 300, {old_text, short_codes}));
}

TEST(PageFonts, InheritedResourcesCount) {
  const doc::DocModel model = load_model(ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /Up 5 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
  }));
  const FontMap map = page_font_map(model, 0);
  ASSERT_EQ(map.count("Up"), 1u);
  EXPECT_TRUE(map.at("Up").monospace);
  EXPECT_TRUE(page_font_map(model, 7).empty());
}

}  // namespace
}  // namespace vellum::textedit
