/*
 * Tests the export from PDF objects to XFDF text. Most cases build a small PDF in memory, collect
 * its annotations and check the records or the exact text written from them, while others hand
 * records or single values straight to the writer and the formatters. The helpers
 * with_annotations, collected and written report a failure themselves, so the tests work on plain
 * values. Some outputs also go through xmllint to confirm that they are well formed.
 */
#include "vellum/xfdf/export.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::xfdf {
namespace {

namespace ts = vellum::testsupport;

// A one-page document whose page lists the given annotation objects (numbers 10 and up).
doc::DocModel with_annotations(const std::vector<std::string>& annotations, const std::string& extra = "") {
  std::vector<ts::NumberedObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}};
  std::string annots;
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    // Numbers start at 10 because 1 to 3 hold the catalog, page tree and page, and 9 is kept for
    // the extra object.
    const auto number = static_cast<std::uint32_t>(10 + i);
    objects.push_back({number, annotations[i]});
    annots += std::to_string(number) + " 0 R ";
  }
  objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>"});
  // Always number 9, so an annotation can reach it by writing "9 0 R".
  if (!extra.empty()) objects.push_back({9, extra});
  auto model = doc::doc_load(ts::build_pdf(objects));
  EXPECT_TRUE(model) << model.error().message();
  return *std::move(model);
}

std::vector<XfdfAnnotation> collected(const std::vector<std::string>& annotations, const std::string& extra = "") {
  auto records = collect_xfdf_annotations(with_annotations(annotations, extra));
  EXPECT_TRUE(records) << records.error().message();
  // A failed collection is recorded above and then read as an empty list, so the caller's checks
  // on the size fail instead of touching a missing value.
  return records.value_or(std::vector<XfdfAnnotation>{});
}

std::string written(const std::vector<XfdfAnnotation>& records, std::optional<std::string> href = std::nullopt) {
  auto text = write_xfdf(records, href);
  EXPECT_TRUE(text) << text.error().message();
  return text.value_or("");
}

TEST(XfdfNumbers, Forms) {
  struct Case {
    float value;
    const char* text;
  };
  // Small and large values are written out without an exponent, and negative zero loses its sign.
  // 1e20f shows the exact value of the nearest float, hence the digits after the first.
  for (const Case& c :
       {Case{72, "72"}, Case{700.5f, "700.5"}, Case{0.1f, "0.1"}, Case{0.0000001f, "0.0000001"}, Case{-2.25f, "-2.25"},
        Case{-0.0f, "0"}, Case{-3, "-3"}, Case{1e20f, "100000002004087734272"},
        Case{std::numeric_limits<float>::quiet_NaN(), "NaN"}, Case{std::numeric_limits<float>::infinity(), "inf"},
        Case{-std::numeric_limits<float>::infinity(), "-inf"}}) {
    EXPECT_EQ(format_xfdf_number(c.value), c.text) << c.value;
  }
}

TEST(XfdfColors, ClampedAndRounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.5 scales to 127.5, which rounds up to 128, or 80 in hex.
  EXPECT_EQ(format_xfdf_color({1, 0.5f, 0}), "#FF8000");
  // Too large becomes FF, while negative and NaN both become 00.
  EXPECT_EQ(format_xfdf_color({1.2f, -0.1f, nan}), "#FF0000");
  // These scale to 51, 102 and 153, which are 33, 66 and 99 in hex.
  EXPECT_EQ(format_xfdf_color({0.2f, 0.4f, 0.6f}), "#336699");
}

TEST(XfdfExport, AnEmptyListStillHasItsFrame) {
  // The end tag of annots stands on its own line because no text came before it. The string ends
  // without a line break, since the writer puts breaks before tags and not after them.
  EXPECT_EQ(written({}, "report.pdf"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
            "  <f href=\"report.pdf\"/>\n"
            "  <annots>\n"
            "  </annots>\n"
            "</xfdf>");
  EXPECT_EQ(written({}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
            "  <annots>\n"
            "  </annots>\n"
            "</xfdf>");
  // Link and Widget have valid rects, so it is their missing rows in the kind table that leave
  // them out.
  EXPECT_TRUE(collected({"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>",
                         "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>"})
                  .empty());
}

TEST(XfdfExport, TheLayoutOfAnnotationsAndTheirChildren) {
  // The three annotations cover quads, a title with contents and ink, and the bare defaults. The
  // second ink path is empty on purpose, to show that it is kept.
  const auto records = collected({
      "<< /Type /Annot /Subtype /Highlight /Rect [72 700.5 200 712] /C [1 1 0] /CA 0.5 "
      "/QuadPoints [72 712 200 712 72 700.5 200 700.5] >>",
      "<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /T (Ann) /Contents (Line one\nline two) "
      "/InkList [[10 20 15.5 22] []] >>",
      "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] >>",
  });
  // Optional parts appear only where the PDF had them: coords on the highlight, title and children
  // on the ink. The square shows black and full opacity as defaults, and the line break inside the
  // contents is written unchanged.
  EXPECT_EQ(written(records),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
            "  <annots>\n"
            "    <highlight page=\"0\" rect=\"72,700.5,200,712\" color=\"#FFFF00\" opacity=\"0.5\" "
            "coords=\"72,712,200,712,72,700.5,200,700.5\">\n"
            "    </highlight>\n"
            "    <ink page=\"0\" rect=\"0,0,50,50\" color=\"#000000\" opacity=\"1\" title=\"Ann\">\n"
            "      <contents>Line one\nline two</contents>\n"
            "      <inklist>\n"
            "        <gesture>10,20;15.5,22</gesture>\n"
            "        <gesture></gesture>\n"
            "      </inklist>\n"
            "    </ink>\n"
            "    <square page=\"0\" rect=\"1,2,3,4\" color=\"#000000\" opacity=\"1\">\n"
            "    </square>\n"
            "  </annots>\n"
            "</xfdf>");
  EXPECT_EQ(ts::xmllint_problems(written(records)), "");
}

TEST(XfdfExport, WhatEachEntryFallsBackTo) {
  const auto records = collected(
      {
          "<< /Subtype /Text /Rect [0 0 10 10] /C [0.5] >>",      // one component: black
          "<< /Subtype /Text /Rect [0 0 10 10] /C [0 0 0 1] >>",  // CMYK: black
          "<< /Subtype /Text /Rect [0 0 10 10] /C [1.2 -0.1 0.5] /CA 0.25 >>",
          "<< /Subtype /Text /Rect [0 0 10 10] /C [1 /x 0] /CA /half >>",  // not numbers
          "<< /Subtype /Text /Rect [0 0 10] >>",                           // left out: three numbers
          "<< /Subtype /Text /Rect [0 0 10 10 20] >>",                     // five
          "<< /Subtype /Text /Rect [0 0 /x 10] >>",                        // a name
          "<< /Subtype 9 0 R /Rect [0 0 10 10] >>",                        // a Subtype behind a reference
          "<< /Subtype /text /Rect [0 0 10 10] >>",                        // case matters
          "<< /Subtype /Text /Rect 9 0 R /C [0 1 0] >>",                   // a Rect behind a reference
      },
      "[1 2 3 4]");
  // Of the ten inputs, the first four and the last survive. Three fall to their Rect, one to the
  // reference in Subtype and one to the lower-case name.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(format_xfdf_color(records[0].color), "#000000");
  EXPECT_EQ(format_xfdf_color(records[1].color), "#000000");
  // The record keeps 1.2 and -0.1 as read; formatting clamps them to FF and 00, and 0.5 gives 80.
  EXPECT_EQ(format_xfdf_color(records[2].color), "#FF0080");
  EXPECT_EQ(records[2].opacity, 0.25f);
  // One name among the components is enough to lose the whole color, and an opacity that is no
  // number reads as 1.
  EXPECT_EQ(format_xfdf_color(records[3].color), "#000000");
  EXPECT_EQ(records[3].opacity, 1.0f);
  // This is the tenth input, whose Rect came from object 9. References are followed for Rect
  // though not for Subtype.
  EXPECT_EQ(records[4].rect, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(format_xfdf_color(records[4].color), "#00FF00");
}

TEST(XfdfExport, QuadsAndInk) {
  const auto records = collected({
      "<< /Subtype /Underline /Rect [0 0 9 9] /QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12] >>",
      "<< /Subtype /Underline /Rect [0 0 9 9] /QuadPoints [1 /x 2 3 4 5 6 7 8] >>",
      "<< /Subtype /Ink /Rect [0 0 9 9] /InkList [[1 2 3 4 5] 7 [6 7]] >>",
      "<< /Subtype /Ink /Rect [0 0 9 9] /InkList [[] []] >>",
      "<< /Subtype /Ink /Rect [0 0 9 9] /InkList 5 >>",
  });
  ASSERT_EQ(records.size(), 5u);
  // Twelve numbers hold one full quad, and the remaining four are dropped.
  EXPECT_EQ(records[0].coords, (std::vector<Quad>{{1, 2, 3, 4, 5, 6, 7, 8}}));
  // The name is removed before grouping, so the eight numbers left still make one quad.
  EXPECT_EQ(records[1].coords, (std::vector<Quad>{{1, 2, 3, 4, 5, 6, 7, 8}}));
  // The fifth number has no partner and is dropped, and the bare 7 is no path, so two gestures
  // remain.
  EXPECT_EQ(records[2].ink, (std::vector<Gesture>{{{1, 2}, {3, 4}}, {{6, 7}}}));
  // Empty paths stay as empty gestures, whereas an InkList that is no array, in the next check,
  // gives none.
  EXPECT_EQ(records[3].ink, (std::vector<Gesture>{{}, {}}));
  EXPECT_TRUE(records[4].ink.empty());
}

TEST(XfdfExport, TextStrings) {
  const auto records = collected({
      "<< /Subtype /Text /Rect [0 0 1 1] /Contents () /T () >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /Contents <FEFF00E9D83DDE00> /T (\\351) >>",
      // PDFDocEncoding, not Latin-1: 0x80 is a bullet, 0x92 the trade mark sign.
      "<< /Subtype /Text /Rect [0 0 1 1] /Contents <80 92> >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /Contents <FEFFD800> >>",  // an unpaired surrogate
  });
  ASSERT_EQ(records.size(), 4u);
  // Empty strings count as absent, so both fields have no value rather than an empty one.
  EXPECT_EQ(records[0].contents, std::nullopt);
  EXPECT_EQ(records[0].title, std::nullopt);
  // The leading FEFF marks big-endian UTF-16. 00E9 is one accented letter, and D83D with DE00 is a
  // surrogate pair for U+1F600, four bytes in UTF-8.
  EXPECT_EQ(records[1].contents, "\xC3\xA9\xF0\x9F\x98\x80");
  // Octal 351 is the byte E9, read without a byte order mark and so as PDFDocEncoding.
  EXPECT_EQ(records[1].title, "\xC3\xA9");
  EXPECT_EQ(records[2].contents, "\xE2\x80\xA2\xE2\x84\xA2");
  // Half a surrogate pair is no character and becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(records[3].contents, "\xEF\xBF\xBD");
}

TEST(XfdfExport, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  XfdfAnnotation a;
  a.kind = "text";
  a.title = "Tom & \"Jerry\" <'s>";
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end. It must be updated together with the text.
  a.contents = std::string("bell\x07 nul\0 esc\x1B tab\t cr\r bad\xFF", 29);
  const std::string xml = written({a});
  EXPECT_NE(xml.find("title=\"Tom &amp; &quot;Jerry&quot; &lt;&apos;s&gt;\""), std::string::npos) << xml;
  // The bell, zero, escape and FF bytes each become U+FFFD, while tab and carriage return pass
  // unchanged because XML allows them.
  EXPECT_NE(
      xml.find("<contents>bell\xEF\xBF\xBD nul\xEF\xBF\xBD esc\xEF\xBF\xBD tab\t cr\r bad\xEF\xBF\xBD</contents>"),
      std::string::npos)
      << xml;
  EXPECT_EQ(ts::xmllint_problems(xml), "");
}

TEST(XfdfExport, ControlCharactersFromAPdfStillMakeAWellFormedFile) {
  // The doubled backslashes leave octal escapes for the PDF parser, so the control characters
  // arise while the document is read and not in this source.
  const auto records = collected({"<< /Subtype /FreeText /Rect [0 0 1 1] /Contents (a\\001b\\027c) /T (x\\000y) >>"});
  const std::string xml = written(records);
  EXPECT_EQ(ts::xmllint_problems(xml), "");
  // The literal is split because b and c are hex digits and would otherwise be taken into the
  // escape before them.
  EXPECT_NE(xml.find("<contents>a\xEF\xBF\xBD"
                     "b\xEF\xBF\xBD"
                     "c</contents>"),
            std::string::npos)
      << xml;
}

TEST(XfdfExport, AKindWithoutAnElementIsRefused) {
  XfdfAnnotation a;
  // The kind holds markup characters, so written unchecked it would break out of its tag.
  a.kind = "link\"><x";
  auto text = write_xfdf(std::vector<XfdfAnnotation>{a}, std::nullopt);
  ASSERT_FALSE(text);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix
  // alone.
  EXPECT_EQ(text.error().message().rfind("failed to write XFDF: ", 0), 0u);
}

TEST(XfdfExport, ADocumentWithoutPagesIsADocError) {
  // The file itself loads; the failure comes from counting the pages, which the collector needs
  // before it reads annotations.
  auto model = doc::doc_load(
      ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  ASSERT_TRUE(model);
  auto records = collect_xfdf_annotations(*model);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().kind, XfdfError::Kind::Doc);
  // The document's own message is passed on without an XFDF lead-in.
  EXPECT_EQ(records.error().message(), "document has no pages");
}

}  // namespace
}  // namespace vellum::xfdf
