// The content filter over hand-written content: what it keeps, removes and rewrites, its
// counts and hits, and how it leaves the graphics state, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vellum/redact/filter.hpp"

namespace vellum::redact {
namespace {

metrics::FontWidths widths_500(bool two_byte = false) {
  metrics::FontWidths font;
  font.two_byte = two_byte;
  if (two_byte) {
    font.default_width = 500;
  } else {
    for (int code = 0; code < 256; ++code) font.widths[static_cast<std::uint16_t>(code)] = 500;
  }
  return font;
}

const FontWidthsMap& fonts() {
  static const FontWidthsMap map = [] {
    FontWidthsMap m;
    m["F1"] = widths_500();
    m["F2"] = widths_500(true);
    metrics::FontWidths zero;
    for (int code = 0; code < 256; ++code) zero.widths[static_cast<std::uint16_t>(code)] = 0;
    m["Z"] = zero;
    return m;
  }();
  return map;
}

std::optional<XObjectInfo> lookup(std::string_view name) {
  if (name == "Im") return XObjectInfo{{10, 0}, XObjectKind::Image, {}, kIdentity};
  if (name == "Coarse") return XObjectInfo{{12, 0}, XObjectKind::Image, {}, kIdentity, 8, 8};
  if (name == "Fine") return XObjectInfo{{13, 0}, XObjectKind::Image, {}, kIdentity, 400, 400};
  if (name == "Fm") return XObjectInfo{{11, 0}, XObjectKind::Form, {0, 0, 200, 100}, {0.5, 0, 0, 0.5, 0, 0}};
  return std::nullopt;
}

ContentFilterResult run(std::string_view content, Area area) {
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  auto result = filter_content_for_area(bytes, area, lookup, fonts());
  EXPECT_TRUE(result) << (result ? "" : result.error().message());
  return result ? *result : ContentFilterResult{};
}

std::string text(const ContentFilterResult& r) { return std::string(r.content.begin(), r.content.end()); }

struct Case {
  const char* name;
  const char* content;
  Area area;
  const char* expected;
  std::uint64_t removed;
};

class Filter : public testing::TestWithParam<Case> {};

TEST_P(Filter, WritesWhatIsLeft) {
  const Case& c = GetParam();
  const ContentFilterResult r = run(c.content, c.area);
  EXPECT_EQ(text(r), c.expected);
  EXPECT_EQ(r.removed, c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Filter,
    testing::Values(
        Case{"Empty", "", {0, 0, 1, 1}, "", 0},
        // A shape the area covers in part stays, painted through a clip that leaves the area out;
        // one wholly or mostly under it goes.
        Case{"FilledRectangleAroundTheArea",
             "0 0 100 100 re\nf",
             {10, 10, 20, 20},
             "q\n-20.0 -20.0 m\n120.0 -20.0 l\n120.0 120.0 l\n-20.0 120.0 l\nh\n10.0 10.0 m\n20.0 10.0 l\n20.0 20.0 l\n"
             "10.0 20.0 l\nh\nW*\nn\n0 0 100 100 re\nf\nQ\n",
             1},
        Case{"FilledRectangleUnderTheArea", "20 20 10 10 re f", {0, 0, 100, 100}, "", 2},
        Case{"MostlyCoveredGoes", "0 0 10 10 re f", {0, -5, 6, 15}, "", 2},
        Case{"LessThanHalfCoveredStays",
             "0 0 10 10 re f",
             {0, -5, 4, 15},
             "q\n-20.0 -20.0 m\n30.0 -20.0 l\n30.0 30.0 l\n-20.0 30.0 l\nh\n0.0 -5.0 m\n4.0 -5.0 l\n4.0 15.0 l\n0.0 "
             "15.0 l\n"
             "h\nW*\nn\n0 0 10 10 re\nf\nQ\n",
             1},
        // Subpath by subpath: one under the area goes, the others stay where they were.
        Case{"SubpathUnderTheAreaGoes", "0 0 10 10 re 50 50 100 100 re f", {0, 0, 20, 20}, "50 50 100 100 re\nf\n", 2},
        // A subpath that went on from one that went starts where that one left the pen.
        Case{"SubpathGoingOnFromOneThatWent",
             "10 10 m 12 12 l h 50 50 l 60 50 l f",
             {0, 0, 20, 20},
             "q\n-10.0 -10.0 m\n80.0 -10.0 l\n80.0 70.0 l\n-10.0 70.0 l\nh\n0.0 0.0 m\n20.0 0.0 l\n20.0 20.0 l\n0.0 "
             "20.0 l\n"
             "h\nW*\nn\n10.0 10.0 m\n50 50 l\n60 50 l\nf\nQ\n",
             4},
        Case{"FilledRectangleTouchingEdge", "0 0 100 100 re f", {100, 0, 200, 100}, "0 0 100 100 re\nf\n", 0},
        Case{"StrokedLine", "10 10 m 20 20 l S", {0, 0, 30, 30}, "", 3},
        Case{"ClosedLine", "10 10 m 20 20 l h S", {0, 0, 30, 30}, "", 4},
        Case{"ClosedLineOutside", "10 10 m 20 20 l h S", {50, 50, 60, 60}, "10 10 m\n20 20 l\nh\nS\n", 0},
        Case{"ClipRectangleKept", "0 0 100 100 re W n", {10, 10, 20, 20}, "0 0 100 100 re\nW\nn\n", 0},
        Case{"UnpaintedPathAtEnd", "1 2 m 3 4 l", {0, 0, 10, 10}, "1 2 m\n3 4 l\n", 0},
        Case{"ScaledRectangle", "2 0 0 2 0 0 cm 5 5 10 10 re f", {9, 9, 40, 40}, "2 0 0 2 0 0 cm\n", 2},
        // The clip that leaves the area out is written in the current user space.
        Case{"ClipThroughTheCtm",
             "2 0 0 2 0 0 cm 5 5 10 10 re f",
             {29, 29, 40, 40},
             "2 0 0 2 0 0 cm\nq\n-10.0 -10.0 m\n30.0 -10.0 l\n30.0 30.0 l\n-10.0 30.0 l\nh\n14.5 14.5 m\n20.0 14.5 l\n"
             "20.0 20.0 l\n14.5 20.0 l\nh\nW*\nn\n5 5 10 10 re\nf\nQ\n",
             1},
        Case{"ScaleUndoneByQ",
             "q 2 0 0 2 0 0 cm Q 5 5 10 10 re f",
             {16, 16, 40, 40},
             "q\n2 0 0 2 0 0 cm\nQ\n5 5 10 10 re\nf\n",
             0},
        Case{"StrayQ", "Q 5 5 10 10 re f", {0, 0, 1, 1}, "Q\n5 5 10 10 re\nf\n", 0},
        Case{"ImageInside", "100 0 0 100 0 0 cm /Im Do", {0, 0, 100, 100}, "100 0 0 100 0 0 cm\n", 1},
        Case{"FlatImageCannotBeInverted", "100 0 0 0 0 10 cm /Im Do", {50, 0, 150, 20}, "100 0 0 0 0 10 cm\n", 1},
        // A clipping outline the area reaches into stays (what it lets through is filtered on its
        // own); one under the area goes, and the clip then lets nothing through.
        Case{"ClipOutlineAroundTheAreaStays",
             "10 10 m 50 10 l 30 40 l h W n /Sh sh",
             {20, 20, 25, 25},
             "10 10 m\n50 10 l\n30 40 l\nh\nW\nn\nq\n0.0 0.0 m\n60.0 0.0 l\n60.0 50.0 l\n0.0 50.0 l\nh\n20.0 20.0 m\n"
             "25.0 20.0 l\n25.0 25.0 l\n20.0 25.0 l\nh\nW*\nn\n/Sh sh\nQ\n",
             1},
        Case{"ClipOutlineUnderTheAreaGoes",
             "10 10 m 12 10 l 11 12 l h W n /Sh sh",
             {0, 0, 20, 20},
             "10.0 10.0 0.0 0.0 re\nW\nn\n",
             5},
        // A shading fills what the clip lets through: inside the area it goes, else it paints
        // through a clip that leaves the area out.
        Case{"ShadingUnclipped",
             "/Sh sh",
             {0, 0, 1, 1},
             "q\n-20010.0 -20010.0 m\n20011.0 -20010.0 l\n20011.0 20011.0 l\n-20010.0 20011.0 l\nh\n0.0 0.0 m\n1.0 0.0 "
             "l\n"
             "1.0 1.0 l\n0.0 1.0 l\nh\nW*\nn\n/Sh sh\nQ\n",
             1},
        Case{"ShadingClippedInsideTheArea",
             "q 0 0 10 10 re W n /Sh sh Q",
             {0, 0, 20, 20},
             "q\n0 0 10 10 re\nW\nn\nQ\n",
             1},
        Case{"ShadingClippedBeside",
             "q 0 0 10 10 re W n /Sh sh Q",
             {50, 50, 60, 60},
             "q\n0 0 10 10 re\nW\nn\n/Sh sh\nQ\n",
             0},
        Case{"ShadingClippedThroughTheCtm",
             "q 10 0 0 10 0 0 cm 0 0 1 1 re W n /Sh sh Q",
             {5, 5, 6, 6},
             "q\n10 0 0 10 0 0 cm\n0 0 1 1 re\nW\nn\nq\n-1.0 -1.0 m\n2.0 -1.0 l\n2.0 2.0 l\n-1.0 2.0 l\nh\n0.5 0.5 m\n"
             "0.6 0.5 l\n0.6 0.6 l\n0.5 0.6 l\nh\nW*\nn\n/Sh sh\nQ\nQ\n",
             1},
        Case{"ShadingAfterTheClipIsRestored",
             "q 0 0 10 10 re W n Q /Sh sh",
             {50, 50, 60, 60},
             "q\n0 0 10 10 re\nW\nn\nQ\nq\n-19960.0 -19960.0 m\n20070.0 -19960.0 l\n20070.0 20070.0 l\n-19960.0 "
             "20070.0 l\nh\n"
             "50.0 50.0 m\n60.0 50.0 l\n60.0 60.0 l\n50.0 60.0 l\nh\nW*\nn\n/Sh sh\nQ\n",
             1},
        // a pattern colour nothing is painted with any more goes with what it painted
        Case{"PatternFillGoes", "/Pattern cs /P1 scn 12 12 5 5 re f", {10, 10, 20, 20}, "/Pattern cs\n", 2},
        Case{"PatternStillPainted",
             "/Pattern cs /P1 scn 0 0 10 10 re f 50 50 10 10 re f",
             {0, 0, 20, 20},
             "/Pattern cs\n/P1 scn\n50 50 10 10 re\nf\n",
             2},
        Case{"PatternStrokeReplacedUnused",
             "/P2 SCN 0 0 10 10 re S 0 G 50 50 10 10 re S",
             {0, 0, 20, 20},
             "0 G\n50 50 10 10 re\nS\n",
             2},
        Case{"PatternSetInsideQ",
             "q /P1 scn 0 0 10 10 re f Q 50 50 10 10 re f",
             {0, 0, 20, 20},
             "q\nQ\n50 50 10 10 re\nf\n",
             2},
        Case{"PatternSetBeforeQ",
             "/P1 scn q 0 0 10 10 re f Q 50 50 10 10 re f",
             {0, 0, 20, 20},
             "/P1 scn\nq\nQ\n50 50 10 10 re\nf\n",
             2},
        Case{"PatternTakenUpByAForm",
             "/P1 scn 0 0 10 10 re f 1 0 0 1 300 300 cm /Fm Do",
             {0, 0, 20, 20},
             "/P1 scn\n1 0 0 1 300 300 cm\n/Fm Do\n",
             2},
        Case{"PatternsUntouchedWithoutARemoval",
             "/P1 scn /P2 scn 50 50 10 10 re f",
             {0, 0, 20, 20},
             "/P1 scn\n/P2 scn\n50 50 10 10 re\nf\n",
             0},
        // Painted through the clip that leaves the area out, then clipping as it did.
        Case{"ClipWithFill",
             "0 0 100 100 re W* f",
             {10, 10, 20, 20},
             "q\n-20.0 -20.0 m\n120.0 -20.0 l\n120.0 120.0 l\n-20.0 120.0 l\nh\n10.0 10.0 m\n20.0 10.0 l\n20.0 20.0 l\n"
             "10.0 20.0 l\nh\nW*\nn\n0 0 100 100 re\nf\nQ\n0 0 100 100 re\nW*\nn\n",
             1},
        Case{"ClipWithFillUnderTheArea", "12 12 5 5 re W* f", {10, 10, 20, 20}, "12 12 5 5 re\nW*\nn\n", 2},
        Case{"PlainNPathGoes", "10 10 m 20 20 l n", {0, 0, 30, 30}, "", 3},
        // Text that clips (render modes 4 to 7) and loses every glyph it added to the clip clips
        // to nothing, as it did beside its glyphs; readers leave the clip as it was when a text
        // object adds no glyph. With a glyph kept, it clips to what is kept.
        Case{"ClippingTextLosingEveryGlyph",
             "q BT 7 Tr /F1 10 Tf 100 700 Td (AB) Tj ET 0 0 10 10 re f Q",
             {95, 690, 120, 720},
             "q\nBT\n7 Tr\n/F1 10 Tf\n100 700 Td\n[-500.0 -500.0] TJ\nET\n0.0 0.0 0.0 0.0 re\nW\nn\n0 0 10 10 "
             "re\nf\nQ\n",
             1},
        Case{"ClippingTextKeepingAGlyph",
             "q BT 5 Tr /F1 10 Tf 100 700 Td (AB) Tj ET 0 0 10 10 re f Q",
             {95, 690, 104, 720},
             "q\nBT\n5 Tr\n/F1 10 Tf\n100 700 Td\n[-500.0 (B)] TJ\nET\n0 0 10 10 re\nf\nQ\n",
             1},
        Case{"FilledTextLosingEveryGlyph",
             "q BT /F1 10 Tf 100 700 Td (AB) Tj ET 0 0 10 10 re f Q",
             {95, 690, 120, 720},
             "q\nBT\n/F1 10 Tf\n100 700 Td\n[-500.0 -500.0] TJ\nET\n0 0 10 10 re\nf\nQ\n",
             1},
        Case{"InlineImageInsideTheArea",
             "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI Q",
             {0, 0, 10, 10},
             "q\n10 0 0 10 0 0 cm\nQ\n",
             1},
        Case{"InlineImageBeside",
             "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI Q",
             {10, 0, 20, 10},
             "q\n10 0 0 10 0 0 cm\nBI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI\nQ\n",
             0}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// An image loses the samples an area touches whole: where they reach more than a point beyond
// it, what went beside the area is reported; samples finer than that are not.
TEST(Filter, SamplesReachingBeyondTheAreaAreReported) {
  struct SpillCase {
    std::string content;
    Area area;
    bool reported;
  };
  const SpillCase cases[] = {
      {"100 0 0 100 0 0 cm /Coarse Do", {10, 10, 30, 30}, true},         // 12.5 pt samples
      {"100 0 0 100 0 0 cm /Coarse Do", {12.5, 25, 37.5, 50}, false},    // on the samples' edges
      {"100 0 0 100 0 0 cm /Coarse Do", {-10, -10, 30, 150}, true},      // beyond the image only on one side
      {"100 0 0 100 0 0 cm /Fine Do", {10.1, 10.1, 30.1, 30.1}, false},  // quarter-point samples
      {"100 0 0 100 0 0 cm /Im Do", {10, 10, 30, 30}, false},            // samples not known
      {"q 100 0 0 50 0 0 cm BI /W 8 /H 4 /CS /G /BPC 8 ID " + std::string(32, 'a') + " EI Q", {10, 10, 30, 30}, true},
      {"q 100 0 0 50 0 0 cm BI /W 400 /H 200 /CS /G /BPC 8 ID " + std::string(80000, 'a') + " EI Q",
       {10.1, 10.1, 30.1, 30.1},
       false},
  };
  for (const SpillCase& c : cases) {
    const ContentFilterResult r = run(c.content, c.area);
    const bool reported =
        std::find(r.removed_whole.begin(), r.removed_whole.end(), WholeRemoval::ImageSamples) != r.removed_whole.end();
    EXPECT_EQ(reported, c.reported) << c.content.substr(0, 40) << " " << c.area.x0;
  }
}

TEST(Filter, PartlyCoveredDrawsAreKeptAndReported) {
  const ContentFilterResult image = run("100 0 0 100 0 0 cm /Im Do", {50, 50, 150, 150});
  EXPECT_EQ(text(image), "100 0 0 100 0 0 cm\n/Im Do\n");
  ASSERT_EQ(image.xobject_hits.size(), 1u);
  EXPECT_EQ(image.xobject_hits[0], (XObjectHit{"Im", {0.5, 0.5, 1.5, 1.5}, false}));

  const ContentFilterResult form = run("/Fm Do", {50, 0, 150, 100});
  ASSERT_EQ(form.xobject_hits.size(), 1u);
  EXPECT_EQ(form.xobject_hits[0], (XObjectHit{"Fm", {100, 0, 300, 200}, true}));
  EXPECT_EQ(form.removed, 0u);

  // A name nobody knows is a unit square under the CTM.
  const ContentFilterResult unknown = run("10 0 0 10 0 0 cm /Nope Do", {5, 5, 20, 20});
  ASSERT_EQ(unknown.xobject_hits.size(), 1u);
  EXPECT_FALSE(unknown.xobject_hits[0].is_form);
  // A Do without a name is looked up with an empty one.
  const ContentFilterResult nameless = run("10 0 0 10 0 0 cm 5 Do", {5, 5, 20, 20});
  ASSERT_EQ(nameless.xobject_hits.size(), 1u);
  EXPECT_EQ(nameless.xobject_hits[0].name, "");
}

TEST(Filter, TellsHowTheContentLeavesTheGraphicsState) {
  const ContentFilterResult r = run("Q Q q q 2 0 0 2 0 0 cm Q BT /F1 10 Tf", {0, 0, 1, 1});
  EXPECT_EQ(r.stray_restores, 2u);
  EXPECT_EQ(r.unclosed_saves, 1u);
  EXPECT_TRUE(r.open_text_object);
  const ContentFilterResult closed = run("q BT ET Q", {0, 0, 1, 1});
  EXPECT_EQ(closed.stray_restores, 0u);
  EXPECT_EQ(closed.unclosed_saves, 0u);
  EXPECT_FALSE(closed.open_text_object);
}

TEST(Filter, SpansThatLoseSomethingLoseTheirAlternateText) {
  const ContentFilterResult r =
      run("/Span << /ActualText (SECRET) /MCID 3 /Lang (en) >> BDC 0 0 10 10 re f EMC "
          "/Figure /P1 BDC /Figure << /Alt (kept) >> BDC 50 50 1 1 re f EMC 0 0 5 5 re f EMC "
          "/Span << /ActualText (beside) >> BDC 90 90 1 1 re f EMC "
          // A running header or footer as office programs mark it: the text it shows as Contents.
          "/Artifact << /Type /Pagination /Subtype /Footer /Contents (SECRET 2014) >> BDC 1 1 5 5 re f EMC",
          {0, 0, 20, 20});
  EXPECT_EQ(text(r),
            "/Span << /MCID 3 /Lang (en) >> BDC\nEMC\n/Figure /P1 BDC\n/Figure << /Alt (kept) >> BDC\n50 50 1 1 re\nf\n"
            "EMC\nEMC\n/Span << /ActualText (beside) >> BDC\n90 90 1 1 re\nf\nEMC\n"
            "/Artifact << /Type /Pagination /Subtype /Footer >> BDC\nEMC\n");
  ASSERT_EQ(r.altered_spans.size(), 3u);
  EXPECT_EQ(r.altered_spans[0], (AlteredSpan{std::nullopt, 3}));
  EXPECT_EQ(r.altered_spans[1], (AlteredSpan{"P1", std::nullopt}));
  EXPECT_EQ(r.altered_spans[2], (AlteredSpan{std::nullopt, std::nullopt}));
}

TEST(Filter, UnreadableContentIsADecodeError) {
  const std::string content = "BT (unterminated Tj";
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  auto r = filter_content_for_area(bytes, {0, 0, 1, 1}, lookup, fonts());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RedactError::Kind::Decode);
  EXPECT_TRUE(r.error().message().starts_with("failed to decode content stream: ")) << r.error().message();
}

TEST(AreaInXObjectSpace, InvertsTheMatrixOrAnswersNothing) {
  EXPECT_EQ(area_in_xobject_space({50, 50, 150, 150}, {100, 0, 0, 100, 0, 0}), (Area{0.5, 0.5, 1.5, 1.5}));
  EXPECT_EQ(area_in_xobject_space({0, 0, 1, 1}, {0, 1, -1, 0, 0, 0}), (Area{0, -1, 1, 0}));
  EXPECT_EQ(area_in_xobject_space({0, 0, 1, 1}, {1, 0, 0, 0, 0, 0}), std::nullopt);
}

}  // namespace
}  // namespace vellum::redact
