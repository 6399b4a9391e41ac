// Adversarial files, each made here with a unique marker where a redaction must reach it, each
// redacted and held against every independent reader (redaction_check.hpp).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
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
  for (const auto& [row, column, bytes] : puts)
    samples.replace(static_cast<std::size_t>(row * w + column), bytes.size(), bytes);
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
  return {"a mid-line Helvetica word", ts::build_pdf(one_page("BT /F1 12 Tf 72 700 Td (Before " + M +
                                                                  " after it.) Tj ET "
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
          ts::build_pdf(
              one_page("BT /T3 12 Tf 72 650 Td (SOME " + M + " TEXT) Tj ET BT /T3 12 Tf 72 620 Td (BELOW) Tj ET",
                       "/Resources << /Font << /T3 6 0 R >> >>",
                       {{6,
                         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                         "/CharProcs << " +
                             procs + " >> /Encoding << /Type /Encoding /Differences [" + differences +
                             "] >> /FirstChar 32 /LastChar 90 /Widths [" + widths + "] >>"},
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
  for (int row = block[1]; row < block[3]; ++row)
    puts.emplace_back(row, block[0], M.substr(0, static_cast<std::size_t>(std::min(9, block[2] - block[0]))));
  c.pdf = make(gray_samples(16, 16, puts));
  c.areas = areas;
  c.images = {{0, 0, 0, placement, areas[0].rect}};
  return c;
}

RedactionCase outline_clip_shading() {
  return {"outlines as a W n clip filled by a shading",
          ts::build_pdf(one_page("q 100 300 m 150 400 l 200 300 l h 120 320 m 180 320 l 150 380 l h W* n /Sh0 sh Q "
                                 "BT /F1 12 Tf 72 250 Td (Below the shape.) Tj ET",
                                 "/Resources << /Font << /F1 9 0 R >> /Shading << /Sh0 10 0 R >> >>",
                                 {{9, kHelvetica},
                                  {10,
                                   "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 300 200 400] /Function "
                                   "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 0 0] /N 1 >> >>"}})),
          {{0, {140, 340, 160, 360}}},
          {},
          {},
          {},
          0,
          true,
          false};
}

// The marker is in the cell of a tiling pattern that fills a rectangle under the area.
RedactionCase tiling_pattern() {
  return {"a rectangle filled with a tiling pattern whose cell shows text",
          ts::build_pdf(one_page("q /Pattern cs /P1 scn 100 500 200 100 re f Q "
                                 "BT /F1 12 Tf 72 450 Td (Below the pattern.) Tj ET",
                                 "/Resources << /Font << /F1 9 0 R >> /Pattern << /P1 10 0 R >> >>",
                                 {{9, kHelvetica},
                                  {10, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20] /XStep 100 "
                                              "/YStep 20 " +
                                                  kFontResources,
                                              "BT /F1 8 Tf 2 6 Td (" + M + ") Tj ET")}})),
          {{0, {90, 490, 310, 610}}},
          {},
          {},
          {},
          0,
          true,
          false};
}

RedactionCase forms() {
  const std::string text = "BT /F1 12 Tf 0 10 Td (Form " + M + " end) Tj ET";
  return {
      "text in a form, a nested form and a form without Resources",
      ts::build_pdf(one_page(
          "q 1 0 0 1 72 700 cm /Fm1 Do Q q 1 0 0 1 72 650 cm /Fm2 Do Q q 1 0 0 1 72 600 cm /Fm3 Do Q",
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
          ts::build_pdf(one_page("BT /F1 12 Tf 72 500 Td (Rotated " + M + " page text) Tj ET",
                                 "/Rotate 90 " + kFontResources, {{9, kHelvetica}})),
          {},
          {{0, {193, 496, 250, 513}, "poppler, turning the page, rounds a glyph after the cut to the next sub-pixel"}}};
}

RedactionCase cropped() {
  return {"a CropBox from 100 100",
          ts::build_pdf(one_page("BT /F1 12 Tf 150 600 Td (Cropped " + M + " page text) Tj ET",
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

// Helvetica as object 9 and as a two-byte font (objects 10 to 13: the Type0 font in the
// encoding given, Identity-H or Identity-V, its CID font, ToUnicode and descriptor) mapping each
// code to the character of that number.
Objects two_byte_helvetica(const std::string& encoding) {
  const std::string widths =
      "32 [278] 65 [667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 "
      "722 667 944 667 667 611] 97 [556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 "
      "556 333 500 278 556 500 722 500 500 500]";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0000> <00FF> <0000> endbfrange endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  return {{9, kHelvetica},
          {10, "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /" + encoding +
                   " /DescendantFonts [11 0 R] /ToUnicode 12 0 R >>"},
          {11,
           "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
           "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 13 0 R /DW 1000 /W [" +
               widths + "] /CIDToGIDMap /Identity >>"},
          {12, stream("", cmap)},
          {13,
           "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
           "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>"}};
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
  return {
      "single-glyph TJ with kerning, one Tj per glyph, hex strings, two-byte Identity-H",
      ts::build_pdf(one_page("BT /F1 12 Tf 72 700 Td " + kerned + " ET BT /F1 12 Tf 72 680 Td " + per_glyph +
                                 " ET "
                                 "BT /F1 12 Tf 72 660 Td <" +
                                 hex("Hex " + M + " text", false) +
                                 "> Tj ET "
                                 "BT /F2 12 Tf 72 640 Td <" +
                                 hex("Two " + M + " byte", true) + "> Tj ET",
                             "/Resources << /Font << /F1 9 0 R /F2 10 0 R >> >>", two_byte_helvetica("Identity-H")))};
}

// A scanned page: an image whose samples under the words carry them, invisible text over it.
RedactionCase invisible_over_image() {
  const auto make = [](const std::string& samples) {
    return ts::build_pdf(
        one_page("q 288 0 0 288 72 400 cm /Im Do Q BT 3 Tr /F1 12 Tf 80 600 Td (Scanned " + M + " words here) Tj ET",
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
  for (int row = block[1]; row < block[3]; ++row)
    puts.emplace_back(row, block[0], M.substr(0, static_cast<std::size_t>(std::min(9, block[2] - block[0]))));
  c.pdf = make(gray_samples(32, 32, puts));
  c.images = {{0, 0, 0, placement, c.areas[0].rect}};
  return c;
}

RedactionCase annotations() {
  const std::string ap = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] " + kFontResources,
                                "BT /F1 12 Tf 2 10 Td (Note " + M + ") Tj ET");
  const std::string field_ap = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] " + kFontResources,
                                      "/Tx BMC BT /F1 12 Tf 2 5 Td (" + M + ") Tj ET EMC");
  return {
      "annotations over the area: FreeText, a mailto Link, a widget value, a note with its Popup",
      ts::build_pdf(one_page(
          "BT /F1 12 Tf 72 720 Td (Annotations below.) Tj ET",
          kFontResources + " /Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R]",
          {{9, kHelvetica},
           {20, "<< /Type /Annot /Subtype /FreeText /Rect [100 500 300 530] /Contents (Note " + M +
                    ") /DA (/F1 12 Tf 0 g) /F 4 /AP << /N 30 0 R >> >>"},
           {21, "<< /Type /Annot /Subtype /Link /Rect [100 450 300 470] /Border [0 0 0] /A << /S /URI /URI (mailto:" +
                    M + "@example.com) >> >>"},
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

// Only the samples the area touches change, as in an image XObject.
RedactionCase inline_image() {
  std::string data(32, 'a');
  data.replace(8, M.size(), M);
  for (std::size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<char>('b' + i % 7);
  data.replace(8, M.size(), M);
  return {"an inline image",
          ts::build_pdf(one_page("q 100 0 0 50 72 500 cm BI /W 8 /H 4 /CS /G /BPC 8 ID " + data +
                                     " EI Q "
                                     "BT /F1 12 Tf 72 450 Td (Text below the picture.) Tj ET",
                                 kFontResources, {{9, kHelvetica}})),
          {{0, {80, 510, 120, 530}}},
          {},
          {{0, 0, 0, {72, 500, 100, 50, 8, 4}, {80, 510, 120, 530}}},
          {},
          0,
          true,
          false};
}

RedactionCase masks() {
  // A: an image with an 8-bit soft mask whose covered rows hold the marker; B: one with a 1-bit
  // soft mask; C: one with a stencil Mask stream whose covered rows hold the marker. Each mask
  // loses its covered samples with its image.
  const std::string mask_rows = gray_samples(16, 16, {{2, 0, M}, {3, 0, M}});
  std::string bits(9 * 8, '\xAA');
  bits.replace(27, M.size(), M);
  bits.replace(36, M.size(), M);
  return {
      "8-bit and 1-bit soft masks and a Mask stream",
      ts::build_pdf(one_page("q 160 0 0 160 72 560 cm /A Do Q q 100 0 0 100 300 560 cm /B Do Q "
                             "q 100 0 0 100 300 300 cm /C Do Q",
                             "/Resources << /XObject << /A 20 0 R /B 22 0 R /C 24 0 R >> >>",
                             {{20, gray_image(16, 16, gray_samples(16, 16), "/SMask 21 0 R")},
                              {21, gray_image(16, 16, mask_rows)},
                              {22, gray_image(8, 8, gray_samples(8, 8, {{0, 0, M.substr(0, 8)}}), "/SMask 23 0 R")},
                              {23, stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                          "/BitsPerComponent 1",
                                          "\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0")},
                              {24, gray_image(8, 8, gray_samples(8, 8), "/Mask 25 0 R")},
                              {25, stream("/Type /XObject /Subtype /Image /Width 72 /Height 8 /ImageMask true "
                                          "/BitsPerComponent 1",
                                          bits)}})),
      {{0, {60, 660, 240, 720}}, {0, {290, 600, 320, 620}}, {0, {290, 340, 320, 360}}},
      // Touched samples are filled whole: the blocks of B and C beside the areas.
      {{0, {300, 587.5f, 325, 625}, "a touched sample of B's mask is filled whole"},
       {0, {300, 337.5f, 325, 362.5f}, "a touched sample of C's mask is filled whole"}},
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
                      "/Span << /MCID 0 /ActualText (" + M +
                          ") >> BDC BT /F1 12 Tf 72 700 Td (Visible words) Tj ET EMC "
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
      "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:image>" +
      M +
      "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket "
      "end=\"w\"?>";
  return {"/Thumb and XMP thumbnails",
          ts::build_pdf(
              one_page("BT /F1 12 Tf 72 700 Td (Pictured page.) Tj ET", kFontResources + " /Thumb 20 0 R",
                       {{9, kHelvetica}, {20, gray_image(9, 1, M)}, {21, stream("/Type /Metadata /Subtype /XML", xmp)}},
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
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /XObject << /W 20 0 R /S 21 0 R >> >> >>"},
      {4, stream("", "q 50 0 0 50 72 600 cm /W Do Q q 100 0 0 100 300 600 cm /S Do Q")},
      {5,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /XObject << /S 21 0 R >> >> "
       ">>"},
      {6, stream("", "q 100 0 0 100 300 600 cm /S Do Q")},
      {20, gray_image(9, 1, M)},
      {21, gray_image(8, 8, gray_samples(8, 8))},
  };
  RedactionCase c{"an image wholly inside and one shared by two pages",
                  ts::build_pdf(objects),
                  {{0, {60, 590, 130, 660}}, {0, {290, 590, 340, 640}}}};
  c.exceptions = {};
  // Page 1's copy is redacted; page 2 keeps drawing the original, every sample as it was.
  c.images = {{0, 1, 0, {300, 600, 100, 100, 8, 8}, {290, 590, 340, 640}}, {1, 0, 0, {300, 600, 100, 100, 8, 8}, {}}};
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
  RedactionCase c{
      "the marker also in a bookmark and Info /Subject",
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

// The widths of Helvetica's codes 32 to 122 (500 where it has no letter), for simple fonts that
// give their own.
std::string helvetica_widths() {
  const int upper[] = {667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,
                       722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611};
  const int lower[] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                       556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500};
  std::string out = "[";
  for (int code = 32; code <= 122; ++code) {
    int w = code == 32 ? 278 : code == 46 ? 278 : 500;
    if (code >= 65 && code <= 90) w = upper[code - 65];
    if (code >= 97 && code <= 122) w = lower[code - 97];
    out += std::to_string(w) + " ";
  }
  return out + "]";
}

// The marker with a full stop kerned under its last letter and a parenthesis before it, as
// office and TeX documents set them: the hit's box reaches a little into both, which stay.
RedactionCase punctuation_beside_the_word() {
  return {"punctuation kerned against the word",
          ts::build_pdf(one_page("BT /F1 11 Tf 72 700 Td [(Before \\() 40 (" + M +
                                     ") 60 (.\\) after it.)] TJ ET "
                                     "BT /F1 11 Tf 72 684 Td (A second line stays.) Tj ET",
                                 kFontResources, {{9, kHelvetica}}))};
}

// A word on a page whose dark background is one filled path, in white, inside a page border:
// the background and the border stay outside the area.
RedactionCase background_under_word() {
  return {"a page-sized filled background under one word",
          ts::build_pdf(one_page("0.1 0.15 0.3 rg 0 0 612 792 re f 0.9 0.2 0.2 RG 4 w 36 36 540 720 re S 1 1 1 rg "
                                 "BT /F1 12 Tf 72 700 Td (White " +
                                     M +
                                     " on a dark page.) Tj ET "
                                     "BT /F1 12 Tf 72 684 Td (The line below stays.) Tj ET",
                                 kFontResources, {{9, kHelvetica}}))};
}

// A scan (a 1-bit image) with its words in render mode 3 over it: only the samples under the
// word change.
RedactionCase scan_with_text_layer() {
  constexpr int kWide = 800, kHigh = 160, kRow = kWide / 8;
  const auto make = [](const std::string& samples) {
    return ts::build_pdf(
        one_page("q 400 0 0 80 72 640 cm /Scan Do Q BT 3 Tr /F1 12 Tf 80 680 Td (Scanned " + M + " words here) Tj ET",
                 "/Resources << /Font << /F1 9 0 R >> /XObject << /Scan 20 0 R >> >>",
                 {{9, kHelvetica},
                  {20, stream("/Type /XObject /Subtype /Image /Width " + std::to_string(kWide) + " /Height " +
                                  std::to_string(kHigh) + " /ColorSpace /DeviceGray /BitsPerComponent 1",
                              samples)}}));
  };
  std::string samples(static_cast<std::size_t>(kRow * kHigh), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i / kRow) % 2 ? 0xAA : 0xF0);
  RedactionCase c{"a 1-bit scan with a text layer", make(samples)};
  ts::TempDir dir;
  ts::write_bytes(dir / "probe.pdf", c.pdf);
  c.areas = marker_areas(dir / "probe.pdf", M);
  if (c.areas.empty()) return c;
  const Placement placement{72, 640, 400, 80, kWide, kHigh};
  const auto block = covered_samples(c.areas[0].rect, placement);
  // The marker's bytes in the rows under it, where the samples are whole bytes.
  for (int row = block[1]; row < block[3]; ++row)
    samples.replace(static_cast<std::size_t>(row * kRow + (block[0] + 7) / 8), M.size(), M);
  c.pdf = make(samples);
  c.images = {{0, 0, 0, placement, c.areas[0].rect}};
  return c;
}

// The same scan fax-coded (Group 4, behind ASCIIHex), as scanners store it: rows of words and
// ruled lines, 400 x 80 samples over 400 x 80 points.
constexpr const char* kFaxScan =
    "f26a4608c1182304608c1182304608859182304608c1182304608c11822164608c1182304608c118230460bfffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffff111111111111111111111111111111e4d40d01726f506ff26a8c1182304608c19044608c1182"
    "304608c1182304608c19044608c1182304608c1182304608c19044608c1182305fffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "fffffffffffffffe222222222222222222222222222222223c9a81a02e4dea0dfe410cc1182304608c1182304608c1184410"
    "cc1182304608c1182304608c1184410cc1182304608c1182304608c1ffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "88888888888888888888888888888889986f93503405c9bd41bfcc1182304608c1182304608c11822164608c1182304608c1"
    "182304608859182304608c1182304608c1182fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc4444444444444444444444444"
    "4444793503405c9bd41bc0040040";

RedactionCase fax_scan_with_text_layer() {
  RedactionCase c{
      "a fax-coded scan with a text layer",
      ts::build_pdf(
          one_page("q 400 0 0 80 72 640 cm /Scan Do Q BT 3 Tr /F1 12 Tf 80 680 Td (Scanned " + M + " words here) Tj ET",
                   "/Resources << /Font << /F1 9 0 R >> /XObject << /Scan 20 0 R >> >>",
                   {{9, kHelvetica},
                    {20, stream("/Type /XObject /Subtype /Image /Width 400 /Height 80 /ColorSpace "
                                "/DeviceGray /BitsPerComponent 1 /Filter [/ASCIIHexDecode "
                                "/CCITTFaxDecode] /DecodeParms [null << /K -1 /Columns 400 /Rows 80 >>]",
                                std::string(kFaxScan) + ">")}}))};
  ts::TempDir dir;
  ts::write_bytes(dir / "probe.pdf", c.pdf);
  c.areas = marker_areas(dir / "probe.pdf", M);
  if (c.areas.empty()) return c;
  c.images = {{0, 0, 0, {72, 640, 400, 80, 400, 80}, c.areas[0].rect}};
  return c;
}

// A page-wide shading and a rectangle filled with a shading pattern, a word over each.
RedactionCase shadings() {
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.8 0.9 1] /C1 [1 0.9 0.7] /N 1 >> >>";
  return {"a shading and a shading pattern under words",
          ts::build_pdf(
              one_page("/Sh0 sh /Pattern cs /P0 scn 60 560 400 40 re f 0 g "
                       "BT /F1 12 Tf 72 700 Td (Shaded " +
                           M +
                           " words) Tj ET "
                           "BT /F1 12 Tf 72 575 Td (Patterned " +
                           M + " words) Tj ET",
                       "/Resources << /Font << /F1 9 0 R >> /Shading << /Sh0 10 0 R >> /Pattern << /P0 11 0 R >> >>",
                       {{9, kHelvetica}, {10, shading}, {11, "<< /PatternType 2 /Shading 10 0 R >>"}}))};
}

// Three lines 12 pt apart at 10 pt in a font whose Ascent and Descent (and FontBBox) reach 14 pt
// from the one to the other, as a TeX font's do: the lines above and below the word keep every
// glyph.
RedactionCase tight_lines_tall_font() {
  return {"three lines set tight in a font with a tall bounding box",
          ts::build_pdf(
              one_page("BT /F1 10 Tf 12 TL 72 700 Td (Bug reports can be opened here) Tj T* "
                       "(in the " +
                           M + " tracker or) Tj T* (by plain mail to people) Tj ET",
                       kFontResources,
                       {{9,
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                         "/FirstChar 32 /LastChar 122 /Widths " +
                             helvetica_widths() + " /FontDescriptor 10 0 R >>"},
                        {10,
                         "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-560 -290 1600 1127] "
                         "/ItalicAngle 0 /Ascent 1127 /Descent -290 /CapHeight 718 /StemV 88 >>"}}))};
}

// A soft mask's group holds the word: the mask a gs sets, under which a fill paints.
RedactionCase soft_mask_text() {
  const std::string group = stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS "
      "/DeviceGray >> " +
          kFontResources,
      "1 g 0 0 612 792 re f 0 g BT /F1 24 Tf 72 700 Td (Masked " + M + " here) Tj ET");
  RedactionCase c{
      "a soft-mask group holding text",
      ts::build_pdf(one_page("q /GS1 gs 0 0 0.8 rg 0 0 612 792 re f Q "
                             "BT /F1 12 Tf 72 400 Td (Visible text beside the mask.) Tj ET",
                             "/Resources << /Font << /F1 9 0 R >> /ExtGState << /GS1 20 0 R >> >>",
                             {{9, kHelvetica},
                              {20, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 21 0 R >> >>"},
                              {21, group}})),
      // "Masked " is 90.7 pt at 24 pt, the marker 152 pt after it.
      {{0, {160, 690, 318, 722}}}};
  c.text_found = false;  // the engine reads no text in a mask
  return c;
}

// Hebrew in ISO 8859-8 codes (U+05D0 is 0xE0): a font's differences and the ToUnicode CMap that
// reads them back.
std::string hebrew_codes(const std::u32string& word) {
  std::string codes;
  for (char32_t ch : word) codes += static_cast<char>(0xE0 + (ch - U'\u05D0'));
  return codes;
}

std::string utf8(const std::u32string& word) {
  std::string out;
  for (char32_t ch : word) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

// Two lines of Hebrew written from right to left in their reading order, the pen going leftwards
// glyph by glyph: one in a font whose widths are all given (each glyph its own cut), one in a font
// without the word space's width, so that its shows are estimated, each word a show of its own
// that starts with a space (the covered show goes whole).
RedactionCase right_to_left_line() {
  const std::u32string word = U"\u05E9\u05DC\u05D5\u05DD", before = U"\u05E1\u05E4\u05E8",
                       after = U"\u05D8\u05D5\u05D1";
  // Every Hebrew glyph 600 wide, the space 300. Each line starts at its right end: the pen goes
  // back by the first glyph's width, then over the glyph just drawn and the next one, from a
  // glyph of width a to one of width b a TJ number of a + b.
  auto width = [](char code) { return code == ' ' ? 300 : 600; };
  auto leftwards = [&](const std::string& codes) {
    std::string tj;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      tj += "<" + hex(codes.substr(i, 1), false) + ">";
      if (i + 1 < codes.size()) tj += " " + std::to_string(width(codes[i]) + width(codes[i + 1])) + " ";
    }
    return tj;
  };
  std::string differences = "224", bfchars;
  for (int i = 0; i < 27; ++i) {
    static const char* names[] = {"afii57664", "afii57665", "afii57666", "afii57667", "afii57668", "afii57669",
                                  "afii57670", "afii57671", "afii57672", "afii57673", "afii57674", "afii57675",
                                  "afii57676", "afii57677", "afii57678", "afii57679", "afii57680", "afii57681",
                                  "afii57682", "afii57683", "afii57684", "afii57685", "afii57686", "afii57687",
                                  "afii57688", "afii57689", "afii57690"};
    differences += std::string(" /") + names[i];
    char line[32];
    std::snprintf(line, sizeof line, "<%02X> <05%02X> ", 0xE0 + i, 0xD0 + i);
    bfchars += line;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) "
      "/Supplement 0 >> def /CMapName /Adobe-Hebrew-UCS def /CMapType 2 def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 28 beginbfchar <20> <0020> " +
      bfchars + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  std::string all_widths = "300 ", hebrew_widths;
  for (int code = 33; code < 224; ++code) all_widths += "0 ";
  for (int i = 0; i < 27; ++i) hebrew_widths += "600 ";
  const std::string font_common =
      "/Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor 12 0 R "
      "/Encoding 13 0 R /ToUnicode 11 0 R /LastChar 250";
  const std::string line = hebrew_codes(before) + " " + hebrew_codes(word) + " " + hebrew_codes(after);
  auto own_show = [&](int x, const std::u32string& w) {
    return "BT /F4 14 Tf " + std::to_string(x) + " 600 Td [<20> 600 " + leftwards(hebrew_codes(w)) + "] TJ ET ";
  };
  RedactionCase c{
      "a right-to-left line",
      ts::build_pdf(one_page(
          "BT /F3 14 Tf 400 640 Td [600 " + leftwards(line) + "] TJ ET " + own_show(400, before) + own_show(340, word) +
              own_show(280, after) + "BT /F1 12 Tf 72 560 Td (Latin text below stays.) Tj ET",
          "/Resources << /Font << /F1 14 0 R /F3 9 0 R /F4 10 0 R >> >>",
          {{9, "<< " + font_common + " /FirstChar 32 /Widths [" + all_widths + hebrew_widths + "] >>"},
           {10, "<< " + font_common + " /FirstChar 224 /Widths [" + hebrew_widths + "] >>"},
           {11, stream("", cmap)},
           {12,
            "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 "
            "1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>"},
           {13, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" + differences + "] >>"},
           {14, kHelvetica}}))};
  c.text_found = false;  // the marker is the Hebrew word
  const std::string codes = hebrew_codes(word);
  const std::u32string backwards(word.rbegin(), word.rend());
  c.text_markers = {utf8(word), utf8(backwards)};
  // As the shows give the word: one glyph to a string, the pen taken back between them (qpdf
  // writes hex strings in small letters).
  c.grep_markers = {leftwards(codes)};
  std::string small = leftwards(codes);
  for (char& ch : small) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  c.grep_markers.push_back(small);
  // The engine reads the glyphs as they stand from left to right.
  ts::TempDir dir;
  ts::write_bytes(dir / "probe.pdf", c.pdf);
  c.areas = marker_areas(dir / "probe.pdf", utf8(backwards));
  return c;
}

// A line turned by 45 degrees holding the word, the area the upright box round the word (as the
// scan finds it), which reaches over the corners of the glyphs beside it: they stay, and the
// read-back check reports none of them. A straight line below stays too.
RedactionCase turned_line() {
  return {"a line turned by 45 degrees",
          ts::build_pdf(one_page("BT /F1 14 Tf 0.707107 0.707107 -0.707107 0.707107 150 420 Tm (Turned " + M +
                                     " words stay) Tj ET BT /F1 12 Tf 72 300 Td (A straight line below.) Tj ET",
                                 kFontResources, {{9, kHelvetica}}))};
}

// One form drawn twice, once under the word and once far below it: the draw under the word
// loses what the area covers, the other keeps all of it.
RedactionCase form_drawn_twice() {
  return {"a form drawn twice, once under the word",
          ts::build_pdf(one_page("q 1 0 0 1 60 680 cm /Fx Do Q q 1 0 0 1 60 380 cm /Fx Do Q "
                                 "0 g BT /F1 12 Tf 72 694 Td (Boxed " +
                                     M + " words) Tj ET",
                                 "/Resources << /Font << /F1 9 0 R >> /XObject << /Fx 10 0 R >> >>",
                                 {{9, kHelvetica},
                                  {10, stream("/Type /XObject /Subtype /Form /BBox [0 0 300 40]",
                                              "0.6 0.8 1 rg 0 0 300 40 re f 0.2 0.4 0.8 rg 0 0 300 4 re f")}}))};
}

// Vertical writing (Identity-V): a column down from the top holding the word, a column beside
// it and a line across the page below them.
RedactionCase vertical_text() {
  return {"vertical text", ts::build_pdf(one_page("BT /F2 12 Tf 300 740 Td <" + hex("Down " + M + " column", true) +
                                                      "> Tj ET "
                                                      "BT /F2 12 Tf 330 740 Td <" +
                                                      hex("Beside it", true) +
                                                      "> Tj ET "
                                                      "BT /F1 12 Tf 72 400 Td (Across below) Tj ET",
                                                  "/Resources << /Font << /F1 9 0 R /F2 10 0 R >> >>",
                                                  two_byte_helvetica("Identity-V")))};
}

// Text drawn as one filled path of glyph outlines (three boxes and a bar per letter), with its
// words in render mode 3 over it: the outlines under the word go, the others stay. The covered
// outlines' corners are at x + 0.0625, which no other coordinate of the file has.
RedactionCase glyph_outline_path() {
  auto outlines = [](double x0, int letters, bool marked) {
    std::string path;
    for (int i = 0; i < letters; ++i) {
      const double x = x0 + i * 9 + (marked ? 0.0625 : 0.0);
      auto n = [](double v) {
        std::string t = std::to_string(v);
        t.erase(t.find_last_not_of('0') + 1);
        if (t.back() == '.') t.pop_back();
        return t;
      };
      path += n(x) + " 700 m " + n(x + 7) + " 700 l " + n(x + 7) + " 708.5 l " + n(x) + " 708.5 l h ";
      path += n(x + 2) + " 702 m " + n(x + 2) + " 706.5 l " + n(x + 5) + " 706.5 l " + n(x + 5) + " 702 l h ";
    }
    return path;
  };
  // "Outlined " is 9 letters from 72 (9 pt each), the marker 9 more from 153, then " words".
  const std::string path = outlines(72, 8, false) + outlines(153, 9, true) + outlines(243, 5, false);
  const std::string line = "Outlined " + M + " words";
  // The layer's glyphs advance 9 pt each: a font of width 600 at 15 pt.
  std::string widths = "[";
  for (int code = 32; code <= 122; ++code) widths += "600 ";
  widths += "]";
  RedactionCase c{"text drawn as one path of many glyph outlines",
                  ts::build_pdf(one_page(
                      "0.1 0.1 0.1 rg " + path + "f* BT 3 Tr /F1 15 Tf 72 700 Td (" + line + ") Tj ET", kFontResources,
                      {{9,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                        "/FirstChar 32 /LastChar 122 /Widths " +
                            widths + " >>"}}))};
  c.grep_markers = {"153.0625", "225.0625"};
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
    {"BackgroundUnderWord", background_under_word},
    {"PunctuationBesideTheWord", punctuation_beside_the_word},
    {"ScanWithTextLayer", scan_with_text_layer},
    {"FaxScanWithTextLayer", fax_scan_with_text_layer},
    {"Shadings", shadings},
    {"TightLinesTallFont", tight_lines_tall_font},
    {"SoftMaskText", soft_mask_text},
    {"GlyphOutlinePath", glyph_outline_path},
    {"RightToLeftLine", right_to_left_line},
    {"VerticalText", vertical_text},
    {"TurnedLine", turned_line},
    {"FormDrawnTwice", form_drawn_twice},
};

class Adversarial : public testing::TestWithParam<Named> {};

// Cases whose redaction changes the page outside its areas, as their exceptions say (the
// touched samples of a coarse image, filled whole): the read-back check must say so.
const std::set<std::string> kChangesOutside = {"InvisibleOverImage", "InlineImage", "Masks", "WholeAndSharedImages"};

// What the reply says went whole beside the areas: the samples of coarse images (9 to 20 pt
// each) that the areas touch, and the show of a font without a width for one of its codes.
const std::map<std::string, std::vector<redact::WholeRemoval>> kRemovedWhole = {
    {"InvisibleOverImage", {redact::WholeRemoval::ImageSamples}},
    {"InlineImage", {redact::WholeRemoval::ImageSamples}},
    {"Masks", {redact::WholeRemoval::ImageSamples}},
    {"WholeAndSharedImages", {redact::WholeRemoval::ImageSamples}},
    {"AlternateText", {redact::WholeRemoval::ImageSamples}},
    {"RightToLeftLine", {redact::WholeRemoval::Text}},
};

TEST_P(Adversarial, NothingRedactedSurvives) {
  RedactionCase c = GetParam().make();
  c.changes_outside = kChangesOutside.contains(GetParam().name);
  if (auto whole = kRemovedWhole.find(GetParam().name); whole != kRemovedWhole.end()) c.removed_whole = whole->second;
  check_redaction(c);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Adversarial, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Named>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellum::redact_tests
