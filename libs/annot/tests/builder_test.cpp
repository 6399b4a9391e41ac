/*
 * Checks what build_annotation adds to a one-page document: the annotation dictionary, its
 * appearance stream and the errors it returns. Most tests go through with(), which fills in a
 * NewAnnotation, and build(), which runs the builder on a fresh model and copies the results into
 * a Built for text comparison. Drawing operators are compared through ops_text and dictionary
 * entries in their serialized form, so key order and number format count too. The tests that
 * expect a failure call build_annotation themselves, because they also check how many objects the
 * model holds afterwards.
 */
#include "vellum/annot/annotation.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "annot_fixtures.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::annot {
namespace {

using fixtures::one_page_model;
using fixtures::ops_text;

// One finished build. The model travels with the copies so that a test can still ask for the
// page's annotation list.
struct Built {
  doc::DocModel model;
  doc::ObjectRef ref;
  pdf::Dictionary dict;
  pdf::Stream appearance;

  // An absent key gives "(none)", which keeps it apart from an empty string, serialized as "()".
  std::string entry(const char* key) const {
    const pdf::Object* value = dict.get(key);
    return value ? pdf::serialize_object(*value) : "(none)";
  }
  std::string ops() const { return ops_text(appearance.bytes()); }
};

// Builds on page index 0 of a fresh model, then follows AP and N from the new dictionary to the
// appearance stream. A failed build is reported and returns with an empty dictionary and stream,
// so the caller's comparisons fail too instead of dereferencing an error.
Built build(const NewAnnotation& annotation) {
  Built b{one_page_model(), {}, {}, {}};
  auto ref = build_annotation(b.model, 0, annotation);
  EXPECT_TRUE(ref) << ref.error().message();
  if (!ref) return b;
  b.ref = *ref;
  b.dict = *doc::doc_dict(b.model, *ref);
  // N has to be a reference to a stream object; the lookup has no fallback for an appearance held
  // any other way.
  const auto ap = b.dict.get("AP")->as_dict()->get("N")->as_reference();
  b.appearance = *b.model.document.find(*ap)->as_stream();
  return b;
}

// Opacity is 0.5 so that it shows up in CA and in the graphics state; contents and modification
// date stay unset until a test assigns them. The default rect is 100 wide and 40 high, which the
// expected numbers below build on.
NewAnnotation with(AnnotationInput kind, util::Rect rect = {10, 20, 110, 60}, Color color = {1, 0, 0}) {
  return NewAnnotation{rect, color, 0.5f, std::nullopt, std::nullopt, std::move(kind)};
}

// QuadPoints lists each quad as upper left, upper right, lower left, lower right, while the path
// runs round the outline: for the first quad 10 32, 110 32, 110 20, 10 20. Both quads go into one
// path with a single f, so the half-transparent colour is laid down in one painting step.
TEST(Builder, HighlightFillsEveryQuadAtOnce) {
  const Built b = build(with(Highlight{{{10, 20, 110, 32}, {10, 8, 60, 20}}}));
  EXPECT_EQ(b.entry("QuadPoints"), "[10.0 32.0 110.0 32.0 10.0 20.0 110.0 20.0 10.0 20.0 60.0 20.0 10.0 8.0 60.0 8.0]");
  EXPECT_EQ(b.ops(),
            "/GS0 gs\n1 0 0 rg\n"
            "10 32 m\n110 32 l\n110 20 l\n10 20 l\nh\n"
            "10 20 m\n60 20 l\n60 8 l\n10 8 l\nh\n"
            "f\n");
}

// The appearance stream is added just before the annotation, hence the reference to ref.number -
// 1. Rect is the one passed in, 20 to 60, though the quad ends at 32. BBox repeats Rect, which
// lets the appearance draw in page coordinates.
TEST(Builder, WritesTheEntriesInOrder) {
  NewAnnotation a = with(Highlight{{{10, 20, 110, 32}}});
  a.contents = "Look";
  a.modified = "D:20240102030405+01'00'";
  const Built b = build(a);
  EXPECT_EQ(pdf::serialize_object(pdf::Object(b.dict)),
            "<< /Type /Annot /Subtype /Highlight /Rect [10.0 20.0 110.0 60.0] /C [1.0 0.0 0.0] /CA 0.5 "
            "/AP << /N " +
                std::to_string(b.ref.number - 1) +
                " 0 R >> /F 4 /Contents (Look) "
                "/M (D:20240102030405+01'00') /QuadPoints [10.0 32.0 110.0 32.0 10.0 20.0 110.0 20.0] >>");
  EXPECT_EQ(pdf::serialize_object(pdf::Object(b.appearance.dict)),
            "<< /Type /XObject /Subtype /Form /BBox [10.0 20.0 110.0 60.0] "
            "/Resources << /ExtGState << /GS0 << /ca 0.5 /CA 0.5 /BM /Normal >> >> >> >>");
  EXPECT_FALSE(b.appearance.compress);
  EXPECT_EQ(*doc::doc_page_annotations(b.model, 0), std::vector<doc::ObjectRef>{b.ref});
}

// The rect is part of each case because the line width depends on it and not on the quads.
struct LineCase {
  const char* name;
  AnnotationInput kind;
  util::Rect rect;
  std::string ops;
};

class LineMarkup : public testing::TestWithParam<LineCase> {};

TEST_P(LineMarkup, DrawsItsLines) { EXPECT_EQ(build(with(GetParam().kind, GetParam().rect)).ops(), GetParam().ops); }

// In the first case the quads are 25 and 10 high, so the lines lie at 20 + 2 = 22 and 50 + 0.8 =
// 50.8, and the width 2.4 is 6 % of 40. That ratio would give 0.6 for the rect 10 high and 6 for
// the one 100 high; the expected widths are 1 and 2.5.
INSTANTIATE_TEST_SUITE_P(Builder, LineMarkup,
                         testing::Values(
                             // 8 % of each quad's height above its bottom; the width from the whole rect (40 high).
                             LineCase{"Underline",
                                      Underline{{{10, 20, 110, 45}, {10, 50, 60, 60}}},
                                      {10, 20, 110, 60},
                                      "/GS0 gs\n1 0 0 RG\n2.4 w\n10 22 m\n110 22 l\n10 50.8 m\n60 50.8 l\nS\n"},
                             LineCase{"StrikeOutAtTheMiddle",
                                      StrikeOut{{{10, 20, 110, 30}}},
                                      {10, 20, 110, 30},
                                      "/GS0 gs\n1 0 0 RG\n1 w\n10 25 m\n110 25 l\nS\n"},
                             LineCase{"WidthAtMost2Point5",
                                      Underline{{{0, 0, 10, 100}}},
                                      {0, 0, 10, 100},
                                      "/GS0 gs\n1 0 0 RG\n2.5 w\n0 8 m\n10 8 l\nS\n"}),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The background mixes the colour with white: 0.55 + 0.45 * c turns (1, 0, 0) into (1, 0.55,
// 0.55), and the border is 0.7 * c. The 0.75 border is inset by half its width, 0.375. Text starts
// 5 from the left edge, its first baseline at 640 - 5 - 12 = 623, with a line step of 1.2 * 12 =
// 14.4. C stores the background colour, not the colour passed in.
TEST(Builder, NoteBoxColoursAndText) {
  NewAnnotation a = with(FreeText{"Hello world", 12}, {100, 600, 300, 640});
  const Built b = build(a);
  EXPECT_EQ(b.ops(),
            "/GS0 gs\n1 0.55 0.55 rg\n0.7 0 0 RG\n0.75 w\n100.375 600.375 199.25 39.25 re\nB\n"
            "0.1 0.1 0.1 rg\nBT\n/F1 12 Tf\n14.4 TL\n105 623 Td\n(Hello world) Tj\nET\n");
  EXPECT_EQ(b.entry("C"), "[1.0 0.55 0.55]");
  EXPECT_EQ(b.entry("Contents"), "(Hello world)");
  EXPECT_EQ(b.entry("DA"), "(/Helv 12 Tf 0.1 0.1 0.1 rg)");
  EXPECT_EQ(pdf::serialize_object(*b.appearance.dict.get("Resources")),
            "<< /ExtGState << /GS0 << /ca 0.5 /CA 0.5 /BM /Normal >> >> "
            "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>");
  EXPECT_EQ(b.entry("QuadPoints"), "(none)");
}

// For 0.2 the background is 0.55 + 0.09 = 0.64 and the border 0.14. These inputs have no exact
// float form, so without rounding the digits of the error could appear in C.
TEST(Builder, NoteColoursRoundToThreeDecimals) {
  const Built b = build(with(FreeText{"x", 10}, {100, 600, 300, 640}, {0.2f, 0.4f, 0.6f}));
  EXPECT_EQ(b.entry("C"), "[0.64 0.73 0.82]");
  EXPECT_NE(b.ops().find("0.14 0.28 0.42 RG"), std::string::npos) << b.ops();
}

// At size 10 "aaaa aaaa" is about 47 wide in Helvetica and one word about 22, so the box of 40
// takes one word a line. The empty line between the two newlines adds no T* of its own: "b"
// follows one step below.
TEST(Builder, NoteLinesWrapInsideTheBox) {
  const Built b = build(with(FreeText{"aaaa aaaa\n\nb", 10}, {0, 0, 40, 100}));
  EXPECT_NE(b.ops().find("(aaaa) Tj\nT*\n(aaaa) Tj\nT*\n(b) Tj\n"), std::string::npos) << b.ops();
}

// Contents falls back to the note's text when it is unset; an empty string counts as set and is
// kept. Text beyond ASCII is written as UTF-16 with a byte order mark, even "é", which
// WinAnsiEncoding could hold. A square has no text to fall back on and gets no entry.
TEST(Builder, NoteContents) {
  NewAnnotation empty = with(FreeText{"shown", 12});
  empty.contents = "";
  EXPECT_EQ(build(empty).entry("Contents"), "()");
  // Outside WinAnsiEncoding: a question mark on the page, the text itself in Contents.
  const Built chinese = build(with(FreeText{"\u4e2d", 12}));
  EXPECT_NE(chinese.ops().find("(?) Tj"), std::string::npos);
  EXPECT_EQ(chinese.entry("Contents"), "<feff4e2d>");
  NewAnnotation accented = with(Square{1, std::nullopt});
  accented.contents = "caf\u00e9";
  EXPECT_EQ(build(accented).entry("Contents"), "<feff00630061006600e9>");
  EXPECT_EQ(build(with(Square{1, std::nullopt})).entry("Contents"), "(none)");
}

struct ShapeCase {
  const char* name;
  AnnotationInput kind;
  std::string ops;
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, InsetStrokeAndPaint) { EXPECT_EQ(build(with(GetParam().kind)).ops(), GetParam().ops); }

// The outline is inset by half the width given: 10 moves the default rect's corner from (10, 20)
// to (15, 25). Width 0 without a fill still draws an outline, inset by 0.375 and stroked at 1;
// with a fill it is left out and the fill covers the whole rect. The circle of width 2 has radii
// 49 and 19 about (60, 40), and its control points lie 0.5523 of a radius from the axes, such as
// 40 + 10.4934.
INSTANTIATE_TEST_SUITE_P(
    Builder, Shapes,
    testing::Values(ShapeCase{"NoWidthNoFill", Square{0, std::nullopt},
                              "/GS0 gs\n1 0 0 RG\n1 w\n10.375 20.375 99.25 39.25 re\nS\n"},
                    ShapeCase{"NoWidthFilled", Square{0, Color{0, 0, 1}}, "/GS0 gs\n0 0 1 rg\n10 20 100 40 re\nf\n"},
                    ShapeCase{"WideAndFilled", Square{10, Color{0, 0, 1}},
                              "/GS0 gs\n0 0 1 rg\n1 0 0 RG\n2.5 w\n15 25 90 30 re\nB\n"},
                    // The inset follows the width; the stroke stays at most 2.5.
                    ShapeCase{"InsetFollowsTheWidth", Square{30, std::nullopt},
                              "/GS0 gs\n1 0 0 RG\n2.5 w\n25 35 70 10 re\nS\n"},
                    ShapeCase{"Circle", Circle{2, std::nullopt},
                              "/GS0 gs\n1 0 0 RG\n2 w\n11 40 m\n"
                              "11 50.4934 32.938 59 60 59 c\n87.062 59 109 50.4934 109 40 c\n"
                              "109 29.5066 87.062 21 60 21 c\n32.938 21 11 29.5066 11 40 c\nh\nS\n"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A stroke without points is dropped from both the path and InkList, so the two stay in step. A
// single point is kept as an m without an l.
TEST(Builder, InkSkipsEmptyStrokes) {
  const Built b = build(with(Ink{{{}, {{1, 2}}}}));
  EXPECT_EQ(b.ops(), "/GS0 gs\n1 0 0 RG\n1.5 w\n1 J\n1 j\n1 2 m\nS\n");
  EXPECT_EQ(b.entry("InkList"), "[[1.0 2.0]]");
  const Built two = build(with(Ink{{{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}}}}));
  EXPECT_EQ(two.ops(), "/GS0 gs\n1 0 0 RG\n1.5 w\n1 J\n1 j\n1 2 m\n3 4 l\n5 6 l\n7 8 m\nS\n");
  EXPECT_EQ(two.entry("InkList"), "[[1.0 2.0 3.0 4.0 5.0 6.0] [7.0 8.0]]");
}

// Sizes that leave nothing to draw and numbers that are not finite share one error. The square of
// width 4 loses 2 on each side of a rect 4 wide, which leaves 0. The object count must not move:
// these checks come before anything is added to the model.
TEST(Builder, NoGeometryAddsNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::pair<const char*, NewAnnotation>> cases = {
      {"no quads", with(Highlight{})},
      {"no underline quads", with(Underline{})},
      {"no strike-out quads", with(StrikeOut{})},
      {"no stroke", with(Ink{})},
      {"empty strokes", with(Ink{{{}}})},
      {"square as wide as its outline", with(Square{4, std::nullopt}, {0, 0, 4, 50})},
      {"circle with swapped corners", with(Circle{1, std::nullopt}, {20, 0, 10, 50})},
      {"infinite rect", with(Square{1, std::nullopt}, {0, 0, inf, 50})},
      {"colour not a number", with(Square{1, std::nullopt}, {0, 0, 50, 50}, {nan, 0, 0})},
      {"infinite quad", with(Highlight{{{0, 0, inf, 10}}})},
      {"point not a number", with(Ink{{{{1, nan}}}})},
      {"infinite font size", with(FreeText{"x", inf})},
      {"infinite line width", with(Circle{inf, std::nullopt})},
      {"fill not a number", with(Square{1, Color{0, nan, 0}})},
  };
  NewAnnotation opacity = with(Square{1, std::nullopt});
  opacity.opacity = -inf;
  cases.emplace_back("infinite opacity", opacity);
  for (const auto& [name, annotation] : cases) {
    doc::DocModel model = one_page_model();
    const auto before = model.document.max_object_number;
    auto built = build_annotation(model, 0, annotation);
    ASSERT_FALSE(built) << name;
    EXPECT_EQ(built.error().message(), "annotation has no geometry (empty quad/stroke list)") << name;
    EXPECT_EQ(model.document.max_object_number, before) << name;
    EXPECT_TRUE(doc::doc_page_annotations(model, 0)->empty()) << name;
  }
}

// The limit itself is accepted and one more is refused, for all three kinds that take quads. At
// the limit QuadPoints holds eight numbers a quad, 80000 in all.
TEST(Builder, MarkupTakesAtMostTheQuadLimit) {
  const std::vector<util::Rect> most(kMaxAnnotationQuads, util::Rect{10, 20, 110, 32});
  std::vector<util::Rect> over = most;
  over.push_back({0, 0, 1, 1});
  for (const AnnotationInput& kind :
       {AnnotationInput{Highlight{over}}, AnnotationInput{Underline{over}}, AnnotationInput{StrikeOut{over}}}) {
    doc::DocModel model = one_page_model();
    const auto before = model.document.max_object_number;
    auto built = build_annotation(model, 0, with(kind));
    ASSERT_FALSE(built) << kind.index();
    EXPECT_EQ(built.error().kind, AnnotError::Kind::TooManyQuads);
    EXPECT_EQ(built.error().message(), "an annotation may have at most 10000 quads; this one has 10001");
    EXPECT_EQ(model.document.max_object_number, before) << "nothing is added";
  }
  const Built full = build(with(Highlight{most}));
  EXPECT_EQ(full.dict.get("QuadPoints")->as_array()->size(), 8 * kMaxAnnotationQuads);
}

// The page is looked up after the appearance and the annotation have been added, so this failure
// leaves two more objects in the model, unlike the geometry and limit errors. A caller that goes
// on using the model after such an error keeps them.
TEST(Builder, PageOutOfRangeLeavesTheObjectsUnreferenced) {
  doc::DocModel model = one_page_model();
  const auto before = model.document.max_object_number;
  auto built = build_annotation(model, 3, with(Square{1, std::nullopt}));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, AnnotError::Kind::Doc);
  EXPECT_EQ(built.error().message(), "page index 3 out of range (document has 1 pages)");
  EXPECT_EQ(model.document.max_object_number, before + 2);
}

// A value that rounds to zero loses its sign: -0.0001 gives "0", not "-0". Trimming stops at the
// decimal point, so 100 keeps its zeros.
TEST(FormatNumber, ThreeDecimalsTrimmed) {
  const std::pair<float, const char*> cases[] = {{12, "12"},          {0.1f, "0.1"},      {2.5f, "2.5"},
                                                 {0.12345f, "0.123"}, {1.0004f, "1"},     {-0.0001f, "0"},
                                                 {100, "100"},        {0.0005f, "0.001"}, {-2.25f, "-2.25"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(annot_format_number(value), text) << value;
}

// For left 1, bottom 2, right 3, top 4 the corners run (1, 4), (3, 4), (1, 2), (3, 2): row by row,
// not round the outline.
TEST(QuadPoints, UpperCornersFirst) {
  const util::Rect quads[] = {{1, 2, 3, 4}};
  EXPECT_EQ(pdf::serialize_object(pdf::Object(quad_points_array(quads))), "[1.0 4.0 3.0 4.0 1.0 2.0 3.0 2.0]");
}

}  // namespace
}  // namespace vellum::annot
