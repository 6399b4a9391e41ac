// Adversarial files, each made here with a unique marker where a redaction must reach it, each
// redacted and held against every independent reader (redaction_check.hpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "redaction_check.hpp"

namespace vellum::redact_tests {
namespace {

namespace ts = vellum::testsupport;
using ts::NumberedObject;
using Objects = std::vector<NumberedObject>;

const std::string M = kMarker;
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string stream(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length ? >>\nstream\n" + data + "\nendstream";
}

// One page (3) of 612 x 792 drawing content (4), with the given page entries.
Objects one_page(const std::string& content, const std::string& page_entries, Objects extra = {},
                 const std::string& catalog_entries = "") {
  Objects objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_entries + " >>"},
      {4, stream("", content)},
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return objects;
}

const std::string kFontResources = "/Resources << /Font << /F1 9 0 R >> >>";

// W x H gray samples of 'a' (97), with bytes put at (row, column) positions.
std::string gray_samples(int w, int h, std::vector<std::tuple<int, int, std::string>> puts = {}) {
  std::string samples(static_cast<std::size_t>(w * h), 'a');
  for (const auto& [row, column, bytes] : puts) samples.replace(static_cast<std::size_t>(row * w + column), bytes.size(), bytes);
  return samples;
}

std::string gray_image(int w, int h, const std::string& samples, const std::string& more = "") {
  return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                    " /ColorSpace /DeviceGray /BitsPerComponent 8 " + more,
                samples);
}

struct Named {
  const char* name;
  std::function<RedactionCase()> make;
};

RedactionCase mid_line_word() {
  return {"a mid-line Helvetica word",
          ts::build_pdf(one_page("BT /F1 12 Tf 72 700 Td (Before " + M + " after it.) Tj ET "
                                 "BT /F1 12 Tf 72 684 Td (A second line stays.) Tj ET",
                                 kFontResources, {{9, kHelvetica}}))};
}

RedactionCase type3_text() {
  // Poppler's glyph cache puts Type3 glyphs that follow a cut (a TJ number) on other sub-pixels.
  const Exception rest_of_line{0, {172, 648, 212, 660}, "poppler places the Type3 glyphs after a cut a sub-pixel off"};
  std::string differences = "32 /space", procs = "/space 8 0 R", widths;
  for (char c = 'A'; c <= 'Z'; ++c) {
    differences += std::string(" /") + c;
    procs += std::string(" /") + c + " 7 0 R";
  }
  for (int code = 32; code <= 90; ++code) widths += "600 ";
  return {"Type3 text",
          ts::build_pdf(one_page("BT /T3 12 Tf 72 650 Td (SOME " + M + " TEXT) Tj ET BT /T3 12 Tf 72 620 Td (BELOW) Tj ET",
                                 "/Resources << /Font << /T3 6 0 R >> >>",
                                 {{6, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                                      "/CharProcs << " + procs + " >> /Encoding << /Type /Encoding /Differences [" +
                                      differences + "] >> /FirstChar 32 /LastChar 90 /Widths [" + widths + "] >>"},
                                  {7, stream("", "600 0 0 0 600 700 d1 50 0 500 700 re f")},
                                  {8, stream("", "600 0 0 0 0 0 d1")}})),
          {},
          {rest_of_line}};
}

RedactionCase text_clip_over_image() {
  // The marker, drawn as a clip (render mode 7) through which an image shows; the image's
  // samples under the marker carry the marker's bytes too.
  const auto make = [](const std::string& samples) {
    return ts::build_pdf(one_page("q BT 7 Tr /F1 40 Tf 80 520 Td (" + M + ") Tj ET q 320 0 0 80 72 500 cm /Im Do Q Q",
                                  "/Resources << /Font << /F1 9 0 R >> /XObject << /Im 20 0 R >> >>",
                                  {{9, kHelvetica}, {20, gray_image(16, 16, samples)}}));
  };
  RedactionCase c{"text as a clip over an image", make(gray_samples(16, 16))};
  const auto areas = [&] {
    ts::TempDir dir;
    ts::write_bytes(dir / "probe.pdf", c.pdf);
    return marker_areas(dir / "probe.pdf", M);
  }();
  if (areas.empty()) return c;
  const Placement placement{72, 500, 320, 80, 16, 16};
  const auto block = covered_samples(areas[0].rect, placement);
  std::vector<std::tuple<int, int, std::string>> puts;
  for (int row = block[1]; row < block[3]; ++row) puts.emplace_back(row, block[0], M.substr(0, static_cast<std::size_t>(std::min(9, block[2] - block[0]))));
  c.pdf = make(gray_samples(16, 16, puts));
  c.areas = areas;
  c.images = {{0, 0, 0, placement, areas[0].rect}};
  c.exceptions = {{0, {72, 500, 392, 580}, "the image showed only through the marker's glyphs, now gone"}};
  return c;
}

RedactionCase outline_clip_shading() {
  return {"outlines as a W n clip filled by a shading",
          ts::build_pdf(one_page("q 100 300 m 150 400 l 200 300 l h 120 320 m 180 320 l 150 380 l h W* n /Sh0 sh Q "
                                 "BT /F1 12 Tf 72 250 Td (Below the shape.) Tj ET",
                                 "/Resources << /Font << /F1 9 0 R >> /Shading << /Sh0 10 0 R >> >>",
                                 {{9, kHelvetica},
                                  {10, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 300 200 400] /Function "
                                       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 0 0] /N 1 >> >>"}})),
          {{0, {140, 340, 160, 360}}},
          {{0, {100, 300, 200, 400}, "the clipping path became its box, so the shading fills all of it"}},
          {}, {}, 0, true, false};
}

// The marker is in the cell of a tiling pattern that fills a rectangle under the area.
RedactionCase tiling_pattern() {
  return {"a rectangle filled with a tiling pattern whose cell shows text",
          ts::build_pdf(one_page("q /Pattern cs /P1 scn 100 500 200 100 re f Q "
                                 "BT /F1 12 Tf 72 450 Td (Below the pattern.) Tj ET",
                                 "/Resources << /Font << /F1 9 0 R >> /Pattern << /P1 10 0 R >> >>",
                                 {{9, kHelvetica},
                                  {10, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20] /XStep 100 "
                                              "/YStep 20 " + kFontResources,
                                              "BT /F1 8 Tf 2 6 Td (" + M + ") Tj ET")}})),
          {{0, {90, 490, 310, 610}}}, {}, {}, {}, 0, true, false};
}

RedactionCase forms() {
  const std::string text = "BT /F1 12 Tf 0 10 Td (Form " + M + " end) Tj ET";
  return {"text in a form, a nested form and a form without Resources",
          ts::build_pdf(one_page("q 1 0 0 1 72 700 cm /Fm1 Do Q q 1 0 0 1 72 650 cm /Fm2 Do Q q 1 0 0 1 72 600 cm /Fm3 Do Q",
                                 "/Resources << /Font << /F1 9 0 R >> /XObject << /Fm1 20 0 R /Fm2 21 0 R /Fm3 23 0 R >> >>",
                                 {{9, kHelvetica},
                                  {20, stream("/Type /XObject /Subtype /Form /BBox [0 0 300 30] " + kFontResources, text)},
                                  {21, stream("/Type /XObject /Subtype /Form /BBox [0 0 300 30] /Resources << /XObject << /In 22 0 R >> >>",
                                              "/In Do")},
                                  {22, stream("/Type /XObject /Subtype /Form /BBox [0 0 300 30] " + kFontResources, text)},
                                  {23, stream("/Type /XObject /Subtype /Form /BBox [0 0 300 30]", text)}}))};
}

RedactionCase rotated() {
  return {"/Rotate 90",
          ts::build_pdf(
              one_page("BT /F1 12 Tf 72 500 Td (Rotated " + M + " page text) Tj ET", "/Rotate 90 " + kFontResources,
                       {{9, kHelvetica}})),
          {},
          {{0, {193, 496, 250, 513}, "poppler, turning the page, rounds a glyph after the cut to the next sub-pixel"}}};
}

RedactionCase cropped() {
  return {"a CropBox from 100 100", ts::build_pdf(one_page("BT /F1 12 Tf 150 600 Td (Cropped " + M + " page text) Tj ET",
                                                           "/CropBox [100 100 512 692] " + kFontResources, {{9, kHelvetica}}))};
}

std::string hex(const std::string& text, bool two_byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (two_byte) out += "00";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

RedactionCase show_forms() {
  std::string kerned = "[(Kerned ) ";
  std::string per_glyph = "(One ) Tj ";
  for (std::size_t i = 0; i < M.size(); ++i) {
    kerned += "(" + M.substr(i, 1) + ") -" + std::to_string(10 * (i % 3)) + " ";
    per_glyph += "(" + M.substr(i, 1) + ") Tj ";
  }
  kerned += "( after)] TJ";
  per_glyph += "( tail) Tj";
  const std::string widths = "32 [278] 65 [667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 "
                             "722 667 944 667 667 611] 97 [556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 "
                             "556 333 500 278 556 500 722 500 500 500]";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) "
      "/Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 1 beginbfrange <0000> <00FF> <0000> endbfrange endcmap CMapName currentdict /CMap defineresource "
      "pop end end";
  return {"single-glyph TJ with kerning, one Tj per glyph, hex strings, two-byte Identity-H",
          ts::build_pdf(one_page(
              "BT /F1 12 Tf 72 700 Td " + kerned + " ET BT /F1 12 Tf 72 680 Td " + per_glyph + " ET "
              "BT /F1 12 Tf 72 660 Td <" + hex("Hex " + M + " text", false) + "> Tj ET "
              "BT /F2 12 Tf 72 640 Td <" + hex("Two " + M + " byte", true) + "> Tj ET",
              "/Resources << /Font << /F1 9 0 R /F2 10 0 R >> >>",
              {{9, kHelvetica},
               {10, "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [11 0 R] "
                    "/ToUnicode 12 0 R >>"},
               {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 13 0 R /DW 1000 /W [" + widths +
                    "] /CIDToGIDMap /Identity >>"},
               {12, stream("", cmap)},
               {13, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
                    "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>"}}))};
}

// A scanned page: an image whose samples under the words carry them, invisible text over it.
RedactionCase invisible_over_image() {
  const auto make = [](const std::string& samples) {
    return ts::build_pdf(one_page("q 288 0 0 288 72 400 cm /Im Do Q BT 3 Tr /F1 12 Tf 80 600 Td (Scanned " + M +
                                      " words here) Tj ET",
                                  "/Resources << /Font << /F1 9 0 R >> /XObject << /Im 20 0 R >> >>",
                                  {{9, kHelvetica}, {20, gray_image(32, 32, samples)}}));
  };
  RedactionCase c{"render mode 3 over an image", make(gray_samples(32, 32))};
  ts::TempDir dir;
  ts::write_bytes(dir / "probe.pdf", c.pdf);
  c.areas = marker_areas(dir / "probe.pdf", M);
  if (c.areas.empty()) return c;
  const Placement placement{72, 400, 288, 288, 32, 32};
  const auto block = covered_samples(c.areas[0].rect, placement);
  std::vector<std::tuple<int, int, std::string>> puts;
  for (int row = block[1]; row < block[3]; ++row) puts.emplace_back(row, block[0], M.substr(0, static_cast<std::size_t>(std::min(9, block[2] - block[0]))));
  c.pdf = make(gray_samples(32, 32, puts));
  c.images = {{0, 0, 0, placement, c.areas[0].rect}};
  return c;
}

RedactionCase annotations() {
  const std::string ap = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] " + kFontResources,
                                "BT /F1 12 Tf 2 10 Td (Note " + M + ") Tj ET");
  const std::string field_ap = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] " + kFontResources,
                                      "/Tx BMC BT /F1 12 Tf 2 5 Td (" + M + ") Tj ET EMC");
  return {"annotations over the area: FreeText, a mailto Link, a widget value, a note with its Popup",
          ts::build_pdf(one_page(
              "BT /F1 12 Tf 72 720 Td (Annotations below.) Tj ET",
              kFontResources + " /Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R]",
              {{9, kHelvetica},
               {20, "<< /Type /Annot /Subtype /FreeText /Rect [100 500 300 530] /Contents (Note " + M +
                        ") /DA (/F1 12 Tf 0 g) /F 4 /AP << /N 30 0 R >> >>"},
               {21, "<< /Type /Annot /Subtype /Link /Rect [100 450 300 470] /Border [0 0 0] /A << /S /URI /URI (mailto:" + M +
                        "@example.com) >> >>"},
               {22, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (" + M +
                        ") /Rect [100 400 300 420] /F 4 /DA (/F1 12 Tf 0 g) /AP << /N 31 0 R >> /P 3 0 R >>"},
               {23, "<< /Type /Annot /Subtype /Text /Rect [100 350 120 370] /Contents (" + M + " note) /Popup 24 0 R >>"},
               {24, "<< /Type /Annot /Subtype /Popup /Rect [400 300 550 400] /Parent 23 0 R >>"},
               {25, "<< /Type /Annot /Subtype /Square /Rect [400 600 500 650] /Contents (kept beside) /C [1 0 0] /F 4 >>"},
               {26, "<< /Fields [22 0 R] /DA (/F1 0 Tf 0 g) /DR << /Font << /F1 9 0 R >> >> >>"},
               {30, ap},
               {31, field_ap}},
              "/AcroForm 26 0 R")),
          {{0, {90, 340, 310, 540}}},
          {},
          {},
          {"secret"},
          0,
          true,
          false};
}

RedactionCase inline_image() {
  std::string data(32, 'a');
  data.replace(8, M.size(), M);
  return {"an inline image",
          ts::build_pdf(one_page("q 100 0 0 50 72 500 cm BI /W 8 /H 4 /CS /G /BPC 8 ID " + data + " EI Q "
                                 "BT /F1 12 Tf 72 450 Td (Text below the picture.) Tj ET",
                                 kFontResources, {{9, kHelvetica}})),
          {{0, {80, 510, 120, 530}}},
          {{0, {72, 500, 172, 550}, "an inline image over the area goes whole"}},
          {},
          {},
          0,
          true,
          false};
}

RedactionCase masks() {
  // A: an image with an 8-bit soft mask whose covered rows hold the marker; B: one with a 1-bit
  // soft mask; C: one with a stencil Mask stream. B and C cannot be redacted and go whole.
  const std::string mask_rows = gray_samples(16, 16, {{2, 0, M}, {3, 0, M}});
  std::string bits(9 * 8, '\xAA');
  bits.replace(9, M.size(), M);
  return {"8-bit and 1-bit soft masks and a Mask stream",
          ts::build_pdf(one_page("q 160 0 0 160 72 560 cm /A Do Q q 100 0 0 100 300 560 cm /B Do Q "
                                 "q 100 0 0 100 300 300 cm /C Do Q",
                                 "/Resources << /XObject << /A 20 0 R /B 22 0 R /C 24 0 R >> >>",
                                 {{20, gray_image(16, 16, gray_samples(16, 16), "/SMask 21 0 R")},
                                  {21, gray_image(16, 16, mask_rows)},
                                  {22, gray_image(8, 8, gray_samples(8, 8, {{0, 0, M.substr(0, 8)}}), "/SMask 23 0 R")},
                                  {23, stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                              "/BitsPerComponent 1", "\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0")},
                                  {24, gray_image(8, 8, gray_samples(8, 8), "/Mask 25 0 R")},
                                  {25, stream("/Type /XObject /Subtype /Image /Width 72 /Height 8 /ImageMask true "
                                              "/BitsPerComponent 1", bits)}})),
          {{0, {60, 660, 240, 720}}, {0, {290, 600, 320, 620}}, {0, {290, 340, 320, 360}}},
          {{0, {300, 560, 400, 660}, "an image with a 1-bit soft mask goes whole"},
           {0, {300, 300, 400, 400}, "an image with a stencil mask goes whole"}},
          {{0, 0, 0, {72, 560, 160, 160, 16, 16}, {60, 660, 240, 720}, 255},
           {0, 1, 1, {72, 560, 160, 160, 16, 16}, {60, 660, 240, 720}, 0}},
          {},
          0,
          true,
          false};
}

RedactionCase alternate_text() {
  RedactionCase c{"an ActualText span and a Figure with Alt",
          ts::build_pdf(one_page(
              "/Span << /MCID 0 /ActualText (" + M + ") >> BDC BT /F1 12 Tf 72 700 Td (Visible words) Tj ET EMC "
              "/Figure << /MCID 1 >> BDC q 100 0 0 100 72 500 cm /Im Do Q EMC",
              "/StructParents 0 /Resources << /Font << /F1 9 0 R >> /XObject << /Im 20 0 R >> >>",
              {{9, kHelvetica},
               {20, gray_image(8, 8, gray_samples(8, 8))},
               {30, "<< /Type /StructTreeRoot /K [31 0 R 32 0 R] /ParentTree 33 0 R >>"},
               {31, "<< /Type /StructElem /S /Span /P 30 0 R /Pg 3 0 R /K 0 /ActualText (" + M + ") >>"},
               {32, "<< /Type /StructElem /S /Figure /P 30 0 R /Pg 3 0 R /K 1 /Alt (" + M + " figure) >>"},
               {33, "<< /Nums [0 [31 0 R 32 0 R]] >>"}},
              "/StructTreeRoot 30 0 R /MarkInfo << /Marked true >>")),
          // "Visible" and the space after it; part of the picture.
          {{0, {70, 695, 108.5f, 715}}, {0, {60, 550, 100, 610}}},
          {},
          {{0, 0, 0, {72, 500, 100, 100, 8, 8}, {60, 550, 100, 610}}},
          {},
          0,
          true,
          false};
  // Before, the engine reads the span as its ActualText; after, as the words it draws.
  c.text_kept_outside = false;
  return c;
}

RedactionCase thumbnails() {
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\">"
      "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:image>" + M +
      "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  return {"/Thumb and XMP thumbnails",
          ts::build_pdf(one_page("BT /F1 12 Tf 72 700 Td (Pictured page.) Tj ET", kFontResources + " /Thumb 20 0 R",
                                 {{9, kHelvetica},
                                  {20, gray_image(9, 1, M)},
                                  {21, stream("/Type /Metadata /Subtype /XML", xmp)}},
                                 "/Metadata 21 0 R")),
          {{0, {60, 690, 118, 715}}},  // "Pictured" and the space after it
          {},
          {},
          {},
          0,
          true,
          false};
}

RedactionCase whole_and_shared_images() {
  Objects objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /XObject << /W 20 0 R /S 21 0 R >> >> >>"},
      {4, stream("", "q 50 0 0 50 72 600 cm /W Do Q q 100 0 0 100 300 600 cm /S Do Q")},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /XObject << /S 21 0 R >> >> >>"},
      {6, stream("", "q 100 0 0 100 300 600 cm /S Do Q")},
      {20, gray_image(9, 1, M)},
      {21, gray_image(8, 8, gray_samples(8, 8))},
  };
  RedactionCase c{"an image wholly inside and one shared by two pages", ts::build_pdf(objects),
                  {{0, {60, 590, 130, 660}}, {0, {290, 590, 340, 640}}}};
  c.exceptions = {};
  // Page 1's copy is redacted; page 2 keeps drawing the original, every sample as it was.
  c.images = {{0, 1, 0, {300, 600, 100, 100, 8, 8}, {290, 590, 340, 640}},
              {1, 0, 0, {300, 600, 100, 100, 8, 8}, {}}};
  c.text_found = false;
  return c;
}

RedactionCase stray_and_unclosed() {
  return {"a stray Q and an unclosed q",
          ts::build_pdf(one_page("Q Q 2 0 0 2 0 0 cm q BT /F1 6 Tf 36 350 Td (Scaled " + M + " text) Tj ET",
                                 kFontResources, {{9, kHelvetica}})),
          {},
          // The cover box lands on the area (its fill is checked there) although the content
          // leaves a scale open; the words beside it are checked by mutool and pdftotext.
          {{0, {70, 690, 215, 715}, "poppler draws nothing of a page after its stray Q; balanced, the words show"}}};
}

RedactionCase bookmark_and_info() {
  RedactionCase c{"the marker also in a bookmark and Info /Subject",
                  ts::build_pdf(one_page("BT /F1 12 Tf 72 700 Td (Outline " + M + " text) Tj ET", kFontResources,
                                         {{9, kHelvetica},
                                          {40, "<< /Type /Outlines /First 41 0 R /Last 41 0 R /Count 1 >>"},
                                          {41, "<< /Title (" + M + " chapter) /Parent 40 0 R /Dest [3 0 R /XYZ 0 792 0] >>"},
                                          {42, "<< /Subject (" + M + " subject) >>"}},
                                         "/Outlines 40 0 R"),
                                "/Root 1 0 R /Info 42 0 R")};
  c.grep_expected = 2;  // they stay: copies outside the areas are not redacted
  return c;
}

const Named kCases[] = {
    {"MidLineWord", mid_line_word},
    {"Type3", type3_text},
    {"TextClipOverImage", text_clip_over_image},
    {"OutlineClipShading", outline_clip_shading},
    {"TilingPattern", tiling_pattern},
    {"Forms", forms},
    {"Rotate90", rotated},
    {"CropBox", cropped},
    {"ShowForms", show_forms},
    {"InvisibleOverImage", invisible_over_image},
    {"Annotations", annotations},
    {"InlineImage", inline_image},
    {"Masks", masks},
    {"AlternateText", alternate_text},
    {"Thumbnails", thumbnails},
    {"WholeAndSharedImages", whole_and_shared_images},
    {"StrayAndUnclosed", stray_and_unclosed},
    {"BookmarkAndInfo", bookmark_and_info},
};

class Adversarial : public testing::TestWithParam<Named> {};

// Cases whose redaction changes the page outside its areas, as their exceptions say (a touched
// image sample filled whole, a draw that goes whole): the read-back check must say so.
const std::set<std::string> kChangesOutside = {"TextClipOverImage", "OutlineClipShading", "InvisibleOverImage",
                                               "InlineImage",       "Masks",              "WholeAndSharedImages"};

TEST_P(Adversarial, NothingRedactedSurvives) {
  RedactionCase c = GetParam().make();
  c.changes_outside = kChangesOutside.contains(GetParam().name);
  check_redaction(c);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Adversarial, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Named>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellum::redact_tests
