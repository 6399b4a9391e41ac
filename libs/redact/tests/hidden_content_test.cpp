// Where content hides from a plain reading of the page, and what the filter does with it: inline
// images lose their covered samples, soft-mask groups, tiling pattern cells and Type3 glyph
// procedures are entered, vertical and right-to-left writing lose their covered glyphs, and what
// could only go whole beyond the areas is told.
#include <gtest/gtest.h>

#include <string>

#include "redact_fixtures.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/redact/page.hpp"

namespace vellum::redact {
namespace {

using test::load;
using test::one_page;
using test::page_text;

std::string written(const ContentFilterResult& r) { return std::string(r.content.begin(), r.content.end()); }

ContentFilterResult filter_with(std::string_view content, Area area, const FilterResources& resources) {
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  auto result = filter_content(bytes, std::span<const Area>(&area, 1), resources);
  EXPECT_TRUE(result) << (result ? "" : result.error().message());
  return result ? *result : ContentFilterResult{};
}

// The samples of the first inline image of the content, through its filters.
std::string inline_samples(const ContentFilterResult& r) {
  auto operations = pdf::parse_content(r.content);
  EXPECT_TRUE(operations);
  if (!operations) return {};
  for (const pdf::ContentOperation& operation : *operations) {
    if (operation.op != "BI") continue;
    const std::string& image = operation.inline_image;
    const std::size_t id = image.find(" ID ");
    const std::size_t ei = image.rfind("EI");
    EXPECT_NE(image.find("/F [/A85 /Fl]"), std::string::npos) << image;
    if (id == std::string::npos || ei == std::string::npos) return {};
    pdf::Dictionary dict;
    pdf::Array filters;
    filters.push_back(pdf::Object::name("ASCII85Decode"));
    filters.push_back(pdf::Object::name("FlateDecode"));
    dict.set("Filter", pdf::Object(std::move(filters)));
    pdf::Stream stream{std::move(dict)};
    const std::string data = image.substr(id + 4, ei - id - 4);
    stream.set_bytes(pdf::Bytes(data.begin(), data.end()));
    auto decoded = pdf::decode_stream(pdf::Document{}, stream);
    EXPECT_TRUE(decoded);
    return decoded ? std::string(decoded->begin(), decoded->end()) : std::string{};
  }
  ADD_FAILURE() << "no inline image in\n" << written(r);
  return {};
}

// A 4 x 4 gray image over (0,0)-(40,40): its rows run down from the top, so an area over the
// lower left quarter covers rows 2 and 3, columns 0 and 1, and only those samples turn white.
TEST(InlineImage, OnlyTheCoveredSamplesChange) {
  const std::string content = "q 40 0 0 40 0 0 cm BI /W 4 /H 4 /CS /G /BPC 8 ID " + std::string(16, 'a') + " EI Q";
  const ContentFilterResult r = filter_with(content, {0, 0, 20, 20}, {});
  EXPECT_EQ(r.removed, 1u);
  EXPECT_TRUE(r.removed_whole.empty());
  EXPECT_EQ(inline_samples(r), std::string("aaaaaaaa") +
                                   "\xff\xff"
                                   "aa"
                                   "\xff\xff"
                                   "aa");
}

// A one-bit stencil mask, hex-encoded: its covered samples turn to 1, which paints nothing.
TEST(InlineImage, AMasksCoveredSamplesPaintNothing) {
  const ContentFilterResult r =
      filter_with("q 80 0 0 20 0 0 cm BI /W 8 /H 2 /IM true /F /AHx ID 0000> EI Q", {0, 0, 40, 10}, {});
  EXPECT_EQ(inline_samples(r), std::string("\x00\xf0", 2));
}

// A colour space named in the resources is measured through the lookup; without one, or in a
// filter that cannot be undone here, the image goes whole and that is told.
TEST(InlineImage, NamedColourSpacesAndFiltersNotUndoneHere) {
  const std::string rgb = "q 20 0 0 10 0 0 cm BI /W 2 /H 1 /CS /CS0 /BPC 8 ID abcdef EI Q";
  FilterResources with_space;
  with_space.color_spaces = [](std::string_view name) -> std::optional<std::uint32_t> {
    if (name == "CS0") return 3;
    return std::nullopt;
  };
  EXPECT_EQ(inline_samples(filter_with(rgb, {0, 0, 10, 10}, with_space)),
            "\xff\xff\xff"
            "def");

  const ContentFilterResult unknown = filter_with(rgb, {0, 0, 10, 10}, {});
  EXPECT_EQ(written(unknown), "q\n20 0 0 10 0 0 cm\nQ\n");
  EXPECT_EQ(unknown.removed_whole, std::vector<WholeRemoval>{WholeRemoval::Image});

  const ContentFilterResult fax =
      filter_with("q 20 0 0 10 0 0 cm BI /W 8 /H 1 /IM true /F /CCF ID \x01\x02 EI Q", {0, 0, 10, 10}, {});
  EXPECT_EQ(written(fax), "q\n20 0 0 10 0 0 cm\nQ\n");
  EXPECT_EQ(fax.removed_whole, std::vector<WholeRemoval>{WholeRemoval::Image});

  // Wholly inside the area it simply goes: nothing beyond the area went with it.
  const ContentFilterResult inside = filter_with(rgb, {0, 0, 30, 30}, {});
  EXPECT_EQ(written(inside), "q\n20 0 0 10 0 0 cm\nQ\n");
  EXPECT_TRUE(inside.removed_whole.empty());
}

// A soft mask's group is drawn under the CTM of the gs: the area, mapped into the group's space,
// is reported for each gs whose group it reaches.
TEST(SoftMask, GroupsTheAreaReachesAreReported) {
  FilterResources resources;
  resources.soft_masks = [](std::string_view name) -> std::optional<SoftMaskInfo> {
    if (name == "GS1") return SoftMaskInfo{{0, 0, 100, 100}, {1, 0, 0, 1, 10, 0}};
    return std::nullopt;
  };
  const ContentFilterResult r =
      filter_with("q 2 0 0 2 0 0 cm /GS1 gs 0 0 50 50 re f Q /GS2 gs", {40, 40, 60, 60}, resources);
  ASSERT_EQ(r.soft_mask_hits.size(), 1u);
  EXPECT_EQ(r.soft_mask_hits[0], (ResourceHit{"GS1", {10, 20, 20, 30}}));
  EXPECT_TRUE(filter_with("q 2 0 0 2 0 0 cm /GS1 gs Q", {400, 400, 410, 410}, resources).soft_mask_hits.empty());
}

// A tiling pattern's cell shows in every tile of what it paints: an area over the only tile
// painted is folded into the cell; one beside a tile that shows whole needs nothing of the cell.
TEST(TilingPattern, TheAreaIsFoldedIntoTheCellUnlessACellShowsWholeElsewhere) {
  FilterResources resources;
  resources.patterns = [](std::string_view name) -> std::optional<PatternInfo> {
    if (name == "P1") return PatternInfo{true, {0, 0, 10, 10}, 10, 10, kIdentity};
    return std::nullopt;
  };
  const ContentFilterResult one_tile = filter_with("/Pattern cs /P1 scn 20 0 15 15 re f", {22, 2, 28, 8}, resources);
  ASSERT_EQ(one_tile.pattern_hits.size(), 1u);
  EXPECT_EQ(one_tile.pattern_hits[0], (ResourceHit{"P1", {2, 2, 8, 8}}));
  EXPECT_TRUE(filter_with("/Pattern cs /P1 scn 0 0 100 100 re f", {2, 2, 8, 8}, resources).pattern_hits.empty());
}

// A Type3 font's shows tell which codes lost their glyphs and which are still shown.
TEST(Type3, TheCodesRemovedAndShownAreTold) {
  FontWidthsMap fonts;
  metrics::FontWidths widths;
  for (int code = 0; code < 256; ++code) widths.widths[static_cast<std::uint16_t>(code)] = 500;
  FilterFont font(widths);
  font.type3 = true;
  fonts["T3"] = font;
  FilterResources resources;
  resources.fonts = &fonts;
  const ContentFilterResult r =
      filter_with("BT /T3 10 Tf 1 0 0 1 100 700 Tm (ABA) Tj ET", {101, 690, 103, 720}, resources);
  EXPECT_EQ(r.type3_removed.at("T3"), std::vector<std::uint8_t>{'A'});
  EXPECT_EQ(r.type3_shown.at("T3"), (std::vector<std::uint8_t>{'A', 'B'}));
}

FontWidthsMap vertical_fonts() {
  metrics::FontWidths widths;
  widths.two_byte = true;
  widths.default_width = 1000;
  FilterFont font(widths);
  font.vertical = true;
  font.vertical_metrics[0x43] = VerticalMetrics{-500, 250, 880};
  FontWidthsMap fonts;
  fonts["V"] = font;
  return fonts;
}

// Vertical writing: glyphs go down the line from the pen, an em across centred on it; a glyph
// with metrics of its own moves the pen by its own displacement.
TEST(VerticalText, TheCoveredGlyphsGoDownTheLine) {
  static const FontWidthsMap fonts = vertical_fonts();
  FilterResources resources;
  resources.fonts = &fonts;
  const std::string show = "BT /V 10 Tf 1 0 0 1 100 700 Tm <004100420043> Tj <0044> Tj ET";
  // Glyph A from 700 down to 690, B to 680, C (half an em) to 675, D to 665; x from 95 to 105.
  EXPECT_EQ(written(filter_with(show, {90, 682, 110, 688}, resources)),
            "BT\n/V 10 Tf\n1 0 0 1 100 700 Tm\n[<0041> 1000.0 <0043>] TJ\n<0044> Tj\nET\n");
  EXPECT_EQ(written(filter_with(show, {90, 667, 110, 673}, resources)),
            "BT\n/V 10 Tf\n1 0 0 1 100 700 Tm\n<004100420043> Tj\n[1000.0] TJ\nET\n");
  // Beside the column, where a line across would run, nothing goes.
  EXPECT_EQ(filter_with(show, {108, 695, 130, 705}, resources).removed, 0u);
}

// A show in a font without widths, whose numbers take the pen leftwards: its estimate reaches
// as far left as the pen went, and its going whole beyond the area is told.
TEST(RightToLeft, AnEstimatedShowReachesWhereItsNumbersTakeThePen) {
  const std::string show = "BT /Nope 10 Tf 1 0 0 1 300 700 Tm [(A) 1000 (B) 1000 (C)] TJ ET";
  const ContentFilterResult r = filter_with(show, {275, 690, 285, 710}, {});
  EXPECT_EQ(written(r), "BT\n/Nope 10 Tf\n1 0 0 1 300 700 Tm\nET\n");
  EXPECT_EQ(r.removed_whole, std::vector<WholeRemoval>{WholeRemoval::Text});
  // Under an area that holds all of it, nothing went beyond.
  EXPECT_TRUE(filter_with(show, {200, 600, 400, 800}, {}).removed_whole.empty());
  EXPECT_EQ(filter_with(show, {320, 690, 330, 710}, {}).removed, 0u);
}

// Hand-made pages: what hides in a soft mask, a pattern cell or a glyph procedure leaves the
// saved file with the glyphs under the area; what stays beside them stays.
TEST(HiddenContent, ASoftMasksGroupIsRedactedInside) {
  auto model =
      load(one_page("q /GS1 gs 0 0 612 792 re f Q", "/Resources << /ExtGState << /GS1 20 0 R >> >>",
                    {{20, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 21 0 R >> >>"},
                     {21,
                      "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >> "
                      "/Resources << /Font << /F1 22 0 R >> >> /Length ? >>\nstream\n"
                      "BT /F1 12 Tf 100 700 Td (SECRET) Tj ET BT /F1 12 Tf 100 400 Td (KEPT) Tj ET\nendstream"},
                     {22, test::kHelvetica}}));
  auto report = redact_areas_reporting(model, std::vector<PageArea>{{0, {90, 690, 200, 720}}}, {0, 0, 0});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->removed_whole.empty());
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
  EXPECT_TRUE(test::saved_file_holds(model, "KEPT"));
}

TEST(HiddenContent, APatternCellsCoveredPartGoes) {
  const std::string pattern =
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 20] /XStep 50 /YStep 20 "
      "/Resources << /Font << /F 22 0 R >> >> /Length ? >>\nstream\n"
      "BT /F 4 Tf 2 6 Td (SECRET) Tj ET BT /F 4 Tf 30 6 Td (KEEP) Tj ET\nendstream";
  auto model = load(one_page("/Pattern cs /P1 scn 100 100 50 20 re f", "/Resources << /Pattern << /P1 20 0 R >> >>",
                             {{20, pattern}, {22, test::kHelvetica}}));
  ASSERT_TRUE(redact_area(model, 0, {100, 100, 120, 120}, {0, 0, 0}));
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
  EXPECT_TRUE(test::saved_file_holds(model, "KEEP"));
}

TEST(HiddenContent, AGlyphProcedureNothingShowsAnyMoreGoes) {
  auto model =
      load(one_page("BT /T3 10 Tf 100 700 Td (AB) Tj ET", "/Resources << /Font << /T3 20 0 R >> >>",
                    {{20,
                      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /A 21 0 R /B 22 0 R >> /Encoding << /Type /Encoding /Differences [65 /A /B] >> "
                      "/FirstChar 65 /LastChar 66 /Widths [1000 1000] >>"},
                     {21, "<< /Length ? >>\nstream\n1000 0 d0 0 0 1000 1000 re f % SECRETGLYPH\nendstream"},
                     {22, "<< /Length ? >>\nstream\n1000 0 d0 0 0 500 500 re f % KEPTGLYPH\nendstream"}}));
  ASSERT_TRUE(redact_area(model, 0, {99, 695, 109, 715}, {0, 0, 0}));
  EXPECT_FALSE(test::saved_file_holds(model, "SECRETGLYPH"));
  EXPECT_TRUE(test::saved_file_holds(model, "KEPTGLYPH"));
}

// What could not be cut to the areas is told by page.
TEST(HiddenContent, WhatWentWholeBeyondTheAreasIsToldByPage) {
  auto model = load(test::two_pages("q 20 0 0 10 0 0 cm BI /W 8 /H 1 /IM true /F /CCF ID \x01\x02 EI Q",
                                    "BT /Nope 10 Tf 1 0 0 1 300 700 Tm (ABCDEF) Tj ET"));
  const std::vector<PageArea> areas = {{1, {300, 690, 305, 710}}, {0, {0, 0, 10, 10}}};
  auto report = redact_areas_reporting(model, areas, {0, 0, 0});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->count, 2u);
  EXPECT_EQ(report->removed_whole,
            (std::vector<WholeRemovalOnPage>{{0, WholeRemoval::Image}, {1, WholeRemoval::Text}}));
}

}  // namespace
}  // namespace vellum::redact
