/*
 * Checks flatten_into_content, which draws annotation appearances into the page content and takes
 * the annotations off the page, together with its helpers for placement, rectangles and form
 * XObjects. Each test writes a small PDF through model_with, flattens it with one switch on, and
 * then looks at three results: the summary, the Annots entries that are left, and the operators
 * added after the old content. The summary's numbers are, in order, annotations flattened,
 * annotations skipped and popups removed. Flattening changes the model in place, so each scenario
 * loads its own.
 */
#include "vellum/annot/flatten.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/writer.hpp"
#include "annot_fixtures.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::annot {
namespace {

namespace ts = vellum::testsupport;
using doc::ObjectRef;

// Page 3 of a one-page document with the given Annots and page entries; 20 and 21 are form
// XObjects (20 with the box [0 0 100 50]), 22 a check box's states {Off 21, Yes 20}.
doc::DocModel model_with(const std::string& annots, std::vector<ts::NumberedObject> more = {},
                         const std::string& catalog_extra = "", const std::string& page_extra = "") {
  // With an empty annots string the page gets no Annots key at all, not an empty array. The two
  // extra strings are pasted inside the catalog and page dictionaries, so they must be whole key
  // and value pairs with a leading space.
  std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R" + page_extra +
              (annots.empty() ? "" : " /Annots [" + annots + "]") + " >>"},
      {4, "<< /Length ? >>\nstream\n0 0 1 rg 0 0 10 10 re f\nendstream"},
      {20,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length ? >>\nstream\n1 0 0 rg 0 0 100 50 re f\nendstream"},
      {21, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length ? >>\nstream\n0 g 0 0 5 5 re f\nendstream"},
      {22, "<< /Off 21 0 R /Yes 20 0 R >>"},
  };
  objects.insert(objects.end(), more.begin(), more.end());
  auto model = doc::doc_load(ts::build_pdf(objects));
  EXPECT_TRUE(model) << model.error().message();
  return *std::move(model);
}

// The operations drawn after the old content, one a line.
std::string added_content(const doc::DocModel& model) {
  // Flattening encloses the old content in q and Q, and the fixture's own stream has no Q, so the
  // first Q on a line of its own ends the old part. Without one nothing was drawn, and the result
  // is empty.
  auto content = doc::doc_page_content(model, 0);
  const std::string text(content->begin(), content->end());
  const auto at = text.find("\nQ\n");
  if (at == std::string::npos) return "";
  // Skips the newline, the Q and the newline after it, so the text starts with the first drawing's
  // q.
  const std::string added = text.substr(at + 3);
  return fixtures::ops_text(pdf::Bytes(added.begin(), added.end()));
}

std::vector<ObjectRef> annots_of(const doc::DocModel& model) { return *doc::doc_page_annotations(model, 0); }

// Each constant turns on one switch and leaves the other at its default, off, so a test sees the
// effect of one alone.
const FlattenOptions kAnnotations{.annotations = true};
const FlattenOptions kFields{.form_fields = true};

// With both switches off the call returns before it looks at the pages: a document without pages
// succeeds here and fails as soon as one switch is on.
TEST(Flatten, BothSwitchesOffTouchNothing) {
  doc::DocModel model = model_with("10 0 R", {{10, "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 20 0 R >> >>"}});
  const pdf::Document before = model.document;
  EXPECT_EQ(*flatten_into_content(model, {}), FlattenSummary{});
  EXPECT_EQ(pdf::serialize_object(*model.document.find({3, 0})), pdf::serialize_object(*before.find({3, 0})));
  auto empty = doc::doc_load(
      ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  EXPECT_EQ(*flatten_into_content(*empty, {}), FlattenSummary{});
  auto failed = flatten_into_content(*empty, kAnnotations);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "document has no pages");
}

// The annotations of the switch tests: a square (10), a popup (11), a link (12), a text widget
// (13), a hidden widget (14), a hidden ink annotation (15), a square without appearance (16), an
// annotation that only prints (17, F 4), a dangling entry (99) and a direct dictionary.
doc::DocModel mixed_page() {
  // F 2 hides an annotation altogether and F 32 hides it on screen, while F 4 marks it for
  // printing and does not stop the drawing. Objects 10, 13 and 17 have rects of 100 by 50, the
  // size of the form box, so their expected matrices are plain shifts.
  return model_with(
      "10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 99 0 R << /Subtype /Square /Rect [0 0 1 1] >>",
      {
          {10, "<< /Type /Annot /Subtype /Square /Rect [10 20 110 70] /AP << /N 20 0 R >> >>"},
          {11, "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>"},
          {12, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /AP << /N 20 0 R >> >>"},
          {13, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [200 200 300 250] /AP << /N 21 0 R >> >>"},
          {14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (hidden) /F 2 /Rect [0 0 10 10] /AP << /N 21 0 R >> >>"},
          {15, "<< /Type /Annot /Subtype /Ink /F 32 /Rect [0 0 10 10] /AP << /N 20 0 R >> >>"},
          {16, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>"},
          {17, "<< /Type /Annot /Subtype /Circle /F 4 /Rect [300 300 400 350] /AP << /N 20 0 R >> >>"},
      },
      " /AcroForm << /Fields [13 0 R 14 0 R] >>");
}

// AcroForm has to survive because the widgets stay on the page and still belong to the form.
TEST(Flatten, AnnotationsAlone) {
  doc::DocModel model = mixed_page();
  auto summary = flatten_into_content(model, kAnnotations);
  ASSERT_TRUE(summary) << summary.error().message();
  // Square and circle drawn; the link, the hidden ink, the squares without appearance (the
  // direct one too, now an object of its own) and the dangling entry left and counted; the
  // popup removed; widgets untouched and uncounted.
  EXPECT_EQ(*summary, (FlattenSummary{2, 5, 1}));
  const auto left = annots_of(model);
  ASSERT_EQ(left.size(), 7u);
  // The last entry is compared by its Subtype, not its number, since the direct dictionary
  // receives its object number during the flattening.
  EXPECT_EQ(std::vector(left.begin(), left.end() - 1),
            (std::vector<ObjectRef>{{12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {99, 0}}));
  EXPECT_TRUE(model.document.find(left.back())->as_dict()->get("Subtype")->is_name("Square"));
  EXPECT_TRUE(model.document.find({1, 0})->as_dict()->contains("AcroForm"));
  // Both drawings use object 20, so they share one resource name and differ in the shift alone.
  EXPECT_EQ(added_content(model), "q\n1 0 0 1 10 20 cm\n/VCXFlat Do\nQ\nq\n1 0 0 1 300 300 cm\n/VCXFlat Do\nQ\n");
}

TEST(Flatten, FormFieldsAlone) {
  // The first number counts widgets taken off the page, not drawings: it is 2 although one drawing
  // is added, because the hidden widget goes without being drawn.
  doc::DocModel model = mixed_page();
  auto summary = flatten_into_content(model, kFields);
  ASSERT_TRUE(summary) << summary.error().message();
  // The text widget drawn, the hidden one removed unseen; the link still counts as skipped, the
  // dangling entry too; ordinary annotations and the popup untouched.
  EXPECT_EQ(*summary, (FlattenSummary{2, 2, 0}));
  const auto left = annots_of(model);
  ASSERT_EQ(left.size(), 8u) << "the direct square stays, as an object of its own";
  EXPECT_EQ(std::vector(left.begin(), left.end() - 1),
            (std::vector<ObjectRef>{{10, 0}, {11, 0}, {12, 0}, {15, 0}, {16, 0}, {17, 0}, {99, 0}}));
  EXPECT_FALSE(model.document.find({1, 0})->as_dict()->contains("AcroForm"));
  EXPECT_EQ(added_content(model), "q\n1 0 0 1 200 200 cm\n/VCXFlat Do\nQ\n");

  // A form without widgets still loses its AcroForm entry, though nothing is drawn and the summary
  // stays at zero. The square is not counted either, as it is outside this switch.
  doc::DocModel no_widgets = model_with("10 0 R", {{10, "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 20 0 R >> >>"}},
                                        " /AcroForm << /Fields [] >>");
  EXPECT_EQ(*flatten_into_content(no_widgets, kFields), FlattenSummary{});
  EXPECT_FALSE(no_widgets.document.find({1, 0})->as_dict()->contains("AcroForm"));
}

// N may be a dictionary of states, from which AS picks one, or the form XObject itself.
TEST(Flatten, AppearanceStates) {
  doc::DocModel model = model_with(
      "10 0 R 11 0 R 12 0 R",
      {
          {10, "<< /Subtype /Widget /FT /Btn /T (on) /AS /Yes /Rect [0 0 100 50] /AP << /N 22 0 R >> >>"},
          {11, "<< /Subtype /Widget /FT /Btn /T (nostate) /Rect [0 0 100 50] /AP << /N 22 0 R >> >>"},
          // N straight to a form XObject: drawn whatever AS names.
          {12, "<< /Subtype /Widget /FT /Btn /T (direct) /AS /Off /Rect [200 0 300 50] /AP << /N 20 0 R >> >>"},
      });
  auto summary = flatten_into_content(model, kFields);
  ASSERT_TRUE(summary) << summary.error().message();
  // All three are counted and removed, but two are drawn: widget 11 has a state dictionary and no
  // AS to choose by, so it adds nothing to the content.
  EXPECT_EQ(*summary, (FlattenSummary{3, 0, 0}));
  EXPECT_TRUE(annots_of(model).empty());
  // The Yes state (object 20) and the direct one share one resource name.
  EXPECT_EQ(added_content(model), "q\n1 0 0 1 0 0 cm\n/VCXFlat Do\nQ\nq\n1 0 0 1 200 0 cm\n/VCXFlat Do\nQ\n");
  auto resources = doc::doc_page_resources(model, 0);
  EXPECT_EQ(pdf::serialize_object(*resources->get("XObject")), "<< /VCXFlat 20 0 R >>");
}

// Annotations held in Annots as dictionaries are flattened like referenced ones, or counted as
// skipped when they have no appearance; the file written afterwards passes qpdf and shows the
// drawn appearance's text.
TEST(Flatten, DirectAnnotationDictionaries) {
  // Three direct dictionaries with an appearance, one without, and a referenced annotation at the
  // end, which shows that both sorts are handled in one pass and drawn in the order of Annots.
  doc::DocModel model = model_with(
      "<< /Type /Annot /Subtype /FreeText /Rect [100 600 300 640] /AP << /N 30 0 R >> >> "
      "<< /Type /Annot /Subtype /Square /Rect [100 500 200 550] /AP << /N 20 0 R >> >> "
      "<< /Type /Annot /Subtype /Circle /Rect [300 500 400 550] /AP << /N 21 0 R >> >> "
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >> 10 0 R",
      {{10, "<< /Type /Annot /Subtype /Ink /Rect [0 0 100 50] /AP << /N 20 0 R >> >>"},
       {30,
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /F1 << /Type /Font "
        "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length ? >>\nstream\nBT /F1 12 Tf 4 14 Td (Flattened note) Tj "
        "ET\nendstream"}});
  auto summary = flatten_into_content(model, kAnnotations);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(*summary, (FlattenSummary{4, 1, 0}));
  const auto left = annots_of(model);
  ASSERT_EQ(left.size(), 1u) << "only the square without an appearance stays";
  // The kept square must be found through its reference, with its Rect unchanged by the move into
  // an object of its own.
  const pdf::Dictionary& kept = *model.document.find(left[0])->as_dict();
  EXPECT_TRUE(kept.get("Subtype")->is_name("Square"));
  EXPECT_EQ(pdf::serialize_object(*kept.get("Rect")), "[0 0 10 10]");
  const pdf::Object* annots = model.document.find({3, 0})->as_dict()->get("Annots");
  ASSERT_NE(annots, nullptr);
  EXPECT_EQ(annots->as_array()->size(), 1u) << "no dictionary is left behind in Annots";
  // Names go by form XObject, in order of first use: object 30 gets VCXFlat, 20 gets VCXFlat1 and
  // 21 gets VCXFlat2. The ink annotation uses object 20 again and so returns to VCXFlat1.
  EXPECT_EQ(added_content(model),
            "q\n1 0 0 1 100 600 cm\n/VCXFlat Do\nQ\nq\n1 0 0 1 100 500 cm\n/VCXFlat1 Do\nQ\n"
            "q\n1 0 0 1 300 500 cm\n/VCXFlat2 Do\nQ\nq\n1 0 0 1 0 0 cm\n/VCXFlat1 Do\nQ\n");

  ts::TempDir dir;
  // The checks above read the model in memory; saving and loading again shows that the changed
  // page and the new objects also reach the written file.
  auto saved = doc::doc_save_incremental(model);
  ASSERT_TRUE(saved);
  ts::write_bytes(dir / "flat.pdf", *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "flat.pdf"));
  EXPECT_NE(ts::pdftotext(dir / "flat.pdf", 1).find("Flattened note"), std::string::npos);
  auto reread = doc::doc_load(*saved);
  ASSERT_TRUE(reread);
  EXPECT_EQ(doc::doc_page_annotations(*reread, 0)->size(), 1u);
}

// The page already uses VCXFlat for object 21. Reusing the name for object 20 would change what
// existing content draws with it, so the new entry takes the next free name.
TEST(Flatten, ATakenNameGetsANumber) {
  doc::DocModel model = model_with("10 0 R", {{10, "<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 20 0 R >> >>"}},
                                   "", " /Resources << /XObject << /VCXFlat 21 0 R >> >>");
  ASSERT_TRUE(flatten_into_content(model, kAnnotations));
  EXPECT_EQ(added_content(model), "q\n1 0 0 1 0 0 cm\n/VCXFlat1 Do\nQ\n");
}

// However many annotations are drawn, Contents grows from one stream to three parts. Wrapping the
// old content once for each annotation would nest q ever deeper, which the depth count below would
// show.
TEST(Flatten, FortyAnnotationsWrapTheOldContentOnce) {
  std::string annots;
  std::vector<ts::NumberedObject> more;
  for (std::uint32_t i = 0; i < 40; ++i) {
    annots += std::to_string(100 + i) + " 0 R ";
    // Each rect is shifted by i and keeps the size of the form box, 100 by 50.
    more.push_back({100 + i, "<< /Subtype /Square /Rect [" + std::to_string(i) + " 0 " + std::to_string(i + 100) +
                                 " 50] /AP << /N 20 0 R >> >>"});
  }
  doc::DocModel model = model_with(annots, more);
  EXPECT_EQ(*flatten_into_content(model, kAnnotations), (FlattenSummary{40, 0, 0}));
  const pdf::Array* contents = model.document.find({3, 0})->as_dict()->get("Contents")->as_array();
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->size(), 3u);  // q, the old stream, Q and the drawings
  auto ops = pdf::parse_content(*doc::doc_page_content(model, 0));
  int depth = 0, deepest = 0, draws = 0;
  for (const auto& op : *ops) {
    if (op.op == "q") deepest = std::max(deepest, ++depth);
    if (op.op == "Q") --depth;
    if (op.op == "Do") ++draws;
  }
  // A depth of 1 means that each drawing opens its q after the one before has closed; ending at 0
  // means that each q has its Q.
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(draws, 40);
}

// The matrix is the form's own, applied to bbox before the fit; cm is the expected result, in the
// operand order of the cm operator.
struct PlacementCase {
  const char* name;
  util::Rect rect;
  util::Rect bbox;
  std::array<float, 6> matrix;
  std::array<float, 6> cm;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FitsTheBoxOntoTheRect) {
  const auto& c = GetParam();
  const auto cm = flatten_placement(c.rect, c.bbox, c.matrix);
  // Compared with a small float tolerance, since the factors come from divisions.
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(cm[i], c.cm[i]) << i;
}

// The box is first taken through the matrix, then its bounds are scaled and moved onto the rect.
// In "Rotated" the matrix sends (x, y) to (-y, x), so the box 100 by 50 covers x from -50 to 0 and
// y from 0 to 100; it already has the rect's size and needs a shift of 50. In "ZeroWidthBox" there
// is no width to divide by, so the x factor stays 1 and the shift is 0 - 10 = -10, while y is
// scaled by 100 / 50 = 2.
INSTANTIATE_TEST_SUITE_P(
    Flatten, Placement,
    testing::Values(
        PlacementCase{"Plain", {10, 20, 110, 70}, {0, 0, 100, 50}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 10, 20}},
        PlacementCase{"Rotated", {0, 0, 50, 100}, {0, 0, 100, 50}, {0, 1, -1, 0, 0, 0}, {1, 0, 0, 1, 50, 0}},
        PlacementCase{"ZeroWidthBox", {0, 0, 20, 100}, {10, 0, 10, 50}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 2, -10, 0}},
        PlacementCase{"Scaled", {0, 0, 200, 100}, {0, 0, 100, 50}, {1, 0, 0, 1, 0, 0}, {2, 0, 0, 2, 0, 0}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A rect may be a reference, may name its corners in either order and may hold references as
// elements: 0, 5, 1, 2 is sorted into x from 0 to 1 and y from 2 to 5. Fewer than four numbers or
// a null pointer give no rect.
TEST(Flatten, ReadsRectsAndMatrices) {
  doc::DocModel model = model_with("", {{30, "[110 70 10 20]"}, {31, "5"}});
  const pdf::Object swapped = pdf::Object(ObjectRef{30, 0});
  EXPECT_EQ(flatten_read_rect(model, &swapped), (util::Rect{10, 20, 110, 70}));
  const pdf::Object through =
      pdf::Object(pdf::Array{pdf::Object(0), pdf::Object(ObjectRef{31, 0}), pdf::Object(1), pdf::Object(2)});
  EXPECT_EQ(flatten_read_rect(model, &through), (util::Rect{0, 2, 1, 5}));
  const pdf::Object three = pdf::Object(pdf::Array{pdf::Object(0), pdf::Object(0), pdf::Object(1)});
  EXPECT_EQ(flatten_read_rect(model, &three), std::nullopt);
  EXPECT_EQ(flatten_read_rect(model, nullptr), std::nullopt);
  EXPECT_TRUE(is_form_xobject(model, {20, 0}));
  // Object 22 is a dictionary of states, not a stream, and 98 does not exist; both give false, not
  // an error.
  EXPECT_FALSE(is_form_xobject(model, {22, 0}));
  EXPECT_FALSE(is_form_xobject(model, {98, 0}));
}

}  // namespace
}  // namespace vellum::annot
