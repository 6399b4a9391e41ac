// Creating text fields and check boxes, and restyling, moving and resizing fields.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/doc/acroform.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/forms/forms.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;

using fixture::entry_text;

// Checks field creation and restyling by the PDF objects they leave behind. A case builds a
// one-page model, calls forms_create_field or forms_update_field, then rereads the widget by its
// object number and compares entries as serialized text. Integers and reals print differently
// there, so 10 and 10.0 tell an untouched Rect from a rewritten one. The corpus cases at the end
// create, update, regenerate and save in that order on real files and hand the result to qpdf.
const pdf::Dictionary& acroform_of(const doc::DocModel& model) { return *doc::Catalog(model.document).acroform(); }

// With no AcroForm text the catalog gets no AcroForm at all, so creating a field has to make one.
doc::DocModel blank(const std::string& acroform = "") {
  return fixture::load_model(fixture::form_page(acroform, "", {}));
}

// Follows AP, N and the stream reference to the BBox. A check box keeps a dictionary of states
// under N and needs a state name here; a text field's N is the reference itself. The steps are
// dereferenced unchecked, so the widget must already have that appearance.
std::string normal_bbox(const doc::DocModel& model, pdf::ObjectRef widget, const char* state = nullptr) {
  const pdf::Dictionary& ap = *dict_at(model.document, widget.number).get("AP")->as_dict();
  const pdf::Object& n = *ap.get("N");
  pdf::ObjectRef stream = state ? *n.as_dict()->get(state)->as_reference() : *n.as_reference();
  return entry_text(dict_at(model.document, stream.number), "BBox");
}

TEST(CreateField, ACheckBoxIsASquareFromTheTopLeftCorner) {
  struct Case {
    util::Rect drawn;
    std::string rect;
    std::string bbox;
  };
  // The side is the shorter of width and height, at least 12, measured from the left edge and the
  // top. Drawn 200 by 50 with its top at 150 it runs from 100 to 150 both ways; the second row
  // swaps the y values and gives the same. 5 by 2 with its top at 12 grows to 12, so it reaches
  // down to 0 and right to 22.
  for (const Case& c : std::vector<Case>{{{100, 100, 300, 150}, "[100.0 100.0 150.0 150.0]", "[0 0 50.0 50.0]"},
                                         {{100, 150, 300, 100}, "[100.0 100.0 150.0 150.0]", "[0 0 50.0 50.0]"},
                                         {{10, 10, 15, 12}, "[10.0 0.0 22.0 12.0]", "[0 0 12.0 12.0]"}}) {
    doc::DocModel model = blank();
    auto made = forms_create_field(model, {"c", c.drawn, 0, NewFieldKind::Checkbox}, FieldStyle{});
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(entry_text(dict_at(model.document, made->number), "Rect"), c.rect);
    EXPECT_EQ(normal_bbox(model, *made, "Off"), c.bbox);
    EXPECT_EQ(normal_bbox(model, *made, "Yes"), c.bbox);
  }
}

TEST(CreateField, WritesTheWidgetInItsOrder) {
  doc::DocModel model = blank();
  auto box = forms_create_field(model, {"agree", {10, 10, 24, 24}, 0, NewFieldKind::Checkbox},
                                {0, {0, 0, 1}, CheckStyle::Cross, FieldFont::Helvetica});
  ASSERT_TRUE(box);
  const pdf::Dictionary& c = dict_at(model.document, box->number);
  // The keys are compared as a sequence, so a reordered entry fails just as a missing one does.
  EXPECT_EQ(c.keys(),
            (std::vector<std::string>{"Type", "Subtype", "T", "Rect", "F", "FT", "V", "AS", "DA", "MK", "BS", "AP"}));
  // The style asks for Helvetica, yet a check box's DA names ZaDb, because the caption in CA is a
  // character of that font. Size 0 means automatic.
  EXPECT_EQ(entry_text(c, "DA"), "(/ZaDb 0 Tf 0 0 1 rg)");
  EXPECT_EQ(entry_text(c, "MK"), "<< /BC [0.35 0.35 0.35] /BG [0.95 0.95 0.95] /CA (8) >>");
  EXPECT_EQ(entry_text(c, "BS"), "<< /W 1 /S /S >>");
  EXPECT_EQ(entry_text(c, "V"), "/Off");
  EXPECT_EQ(entry_text(c, "AS"), "/Off");
  EXPECT_EQ(entry_text(c, "F"), "4");
  // The corners are given from right to left; Rect keeps them so, while the BBox takes the
  // absolute differences, 200 by 20.
  auto text = forms_create_field(model, {"name", {300, 500, 100, 480}, 0, NewFieldKind::Text},
                                 {12, {1, 0, 0}, CheckStyle::Check, FieldFont::Times});
  ASSERT_TRUE(text);
  const pdf::Dictionary& t = dict_at(model.document, text->number);
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"Type", "Subtype", "T", "Rect", "F", "FT", "V", "DA", "BS", "AP"}));
  EXPECT_EQ(entry_text(t, "Rect"), "[300.0 500.0 100.0 480.0]") << "a text field keeps the rect as drawn";
  EXPECT_EQ(normal_bbox(model, *text), "[0 0 200.0 20.0]");
  EXPECT_EQ(entry_text(t, "DA"), "(/TiRo 12 Tf 1 0 0 rg)");
  EXPECT_EQ(entry_text(t, "BS"), "<< /W 0 /S /S >>");
  // Listed on the page and in the form, with the fonts their DAs name.
  EXPECT_EQ(entry_text(dict_at(model.document, 3), "Annots"),
            "[" + std::to_string(box->number) + " 0 R " + std::to_string(text->number) + " 0 R]");
  const pdf::Dictionary& form = acroform_of(model);
  EXPECT_EQ(entry_text(form, "NeedAppearances"), "true");
  const pdf::Dictionary& fonts = *form.dict_at(model.document, "DR")->dict_at(model.document, "Font");
  // Helv is there although neither field's DA names it; the form's own default DA does.
  for (const char* resource : {"ZaDb", "Helv", "TiRo"}) EXPECT_TRUE(fonts.contains(resource)) << resource;
  EXPECT_EQ(doc::FieldTree(model.document).top_level(), (std::vector<pdf::ObjectRef>{*box, *text}));
}

TEST(CreateField, NamesAreTextStringsReadBackAsGiven) {
  doc::DocModel model = blank();
  const std::string name = "Pr\xC3\xA9nom";
  auto made = forms_create_field(model, {name, {10, 10, 110, 30}, 0, NewFieldKind::Text}, FieldStyle{});
  ASSERT_TRUE(made);
  const pdf::Dictionary& widget = dict_at(model.document, made->number);
  EXPECT_TRUE(widget.get("T")->as_string()->hex);
  // Both name readers and the widget lookup must give back the UTF-8 bytes, or a field could not
  // be found again under the name it was created with.
  EXPECT_EQ(field_full_name(model.document, widget), name);
  EXPECT_EQ(doc::field_full_name(model.document, *made), name);
  EXPECT_EQ(find_field_widget(model, 0, name, std::nullopt), *made);
  ASSERT_TRUE(forms_update_field(model, 0, name, std::nullopt, {.font_size = 9.0f}));
  EXPECT_EQ(default_appearance(model.document, dict_at(model.document, made->number)).font_size, 9);
}

TEST(CreateField, KeepsTheFormsOwnDefaultAppearance) {
  doc::DocModel styled = blank("/DA (/Helv 10 Tf 0 0 1 rg)");
  ASSERT_TRUE(forms_create_field(styled, {"t", {10, 10, 110, 30}, 0, NewFieldKind::Text}, FieldStyle{}));
  EXPECT_EQ(entry_text(acroform_of(styled), "DA"), "(/Helv 10 Tf 0 0 1 rg)");
  EXPECT_EQ(entry_text(acroform_of(styled), "NeedAppearances"), "true");
  doc::DocModel plain = blank();
  ASSERT_TRUE(forms_create_field(plain, {"t", {10, 10, 110, 30}, 0, NewFieldKind::Text}, FieldStyle{}));
  EXPECT_EQ(entry_text(acroform_of(plain), "DA"), "(/Helv 0 Tf 0 g)");
}

TEST(CreateField, ExistingDrFontsStay) {
  doc::DocModel model = blank("/DR << /Font << /TiRo 4 0 R >> >>");
  // Puts a dictionary at object 4 so that the TiRo entry resolves; the entry must still point
  // there afterwards rather than at a new font.
  doc::doc_set_object(model, {4, 0}, pdf::Object(pdf::Dictionary()));
  ASSERT_TRUE(forms_create_field(model, {"t", {10, 10, 110, 30}, 0, NewFieldKind::Text},
                                 {0, {}, CheckStyle::Check, FieldFont::Times}));
  const pdf::Dictionary& fonts = *acroform_of(model).dict_at(model.document, "DR")->dict_at(model.document, "Font");
  EXPECT_EQ(fonts.get("TiRo")->as_reference(), (pdf::ObjectRef{4, 0}));
  EXPECT_TRUE(fonts.contains("Helv"));
}

TEST(CreateField, RefusesBlankNamesAndPagesThatDoNotExist) {
  doc::DocModel model = blank();
  // The object count shows that a refused name leaves nothing half made behind.
  const std::size_t objects = model.document.objects.size();
  auto blank_name = forms_create_field(model, {"   ", {10, 10, 110, 30}, 0, NewFieldKind::Text}, FieldStyle{});
  ASSERT_FALSE(blank_name);
  EXPECT_EQ(blank_name.error().message(), "field name must not be empty");
  EXPECT_EQ(model.document.objects.size(), objects);
  // A name that is more than blanks is stored untrimmed: the outer spaces stay in T.
  auto spaced = forms_create_field(model, {" a ", {10, 10, 110, 30}, 0, NewFieldKind::Text}, FieldStyle{});
  ASSERT_TRUE(spaced);
  EXPECT_EQ(entry_text(dict_at(model.document, spaced->number), "T"), "( a )");
  // Page indexes count from zero, so 1 is the first one past a one-page document.
  auto page = forms_create_field(model, {"b", {10, 10, 110, 30}, 1, NewFieldKind::Checkbox}, FieldStyle{});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "page index 1 out of range (document has 1 pages)");
}

// A text field (4), a check box (5) whose N holds Off and On, one (6) with only Off, a radio
// button (7), a check box without Rect (8), and a text field in DR's F1, Courier (9).
doc::DocModel restylable() {
  // The existing appearances point at object 10, an empty stream without a BBox, so a BBox read
  // later comes from a new stream. Ff 49152 is 32768 + 16384 and includes the radio bit, 32768.
  // Field 4's size of 200 lies above the limit for updates, and the resource name F1 differs from
  // the Cour that an update writes.
  return fixture::load_model(fixture::form_page(
      "/Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /DR << /Font << /F1 11 0 R >> >>",
      "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R",
      {{4,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (text) /V (hello) /DA (/TiRo 200 Tf 0 g) /Rect [10 10 110 30] >>"},
       {5,
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (on) /AS /On /Rect [10 40 30 60] /MK << /BG [1] /CA (4) >> "
        "/AP << /N << /Off 10 0 R /On 10 0 R >> /D << /Off 10 0 R >> >> >>"},
       {6,
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (offonly) /AS /Off /Rect [10 70 30 90] /AP << /N << /Off 10 0 R "
        ">> >> >>"},
       {7, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (radio) /AS /Off /Rect [10 100 30 120] >>"},
       {8, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (norect) >>"},
       {9, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (cour) /DA (/F1 10 Tf 0 g) /Rect [10 130 110 150] >>"},
       {10, "<< /Length ? >>\nstream\n\nendstream"},
       {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}));
}

TEST(UpdateField, ClampsAndMergesTheStyle) {
  struct Case {
    const char* what;
    const char* name;
    FieldUpdate update;
    std::string da;
  };
  // The range of 0 to 144 applies to a size given in the update: 200 becomes 144 and -5 becomes 0,
  // while the stored 200 survives an update of colour or font alone. Colour parts are cut to 0 to
  // 1, so 1.5, -1, 0.5 becomes 1 0 0.5. What the update leaves unset is taken from the old DA.
  const std::vector<Case> cases = {
      {"size above 144", "text", {.font_size = 200.0f}, "(/TiRo 144 Tf 0 g)"},
      {"a negative size is automatic", "text", {.font_size = -5.0f}, "(/TiRo 0 Tf 0 g)"},
      {"colour clamped", "text", {.color = Color{1.5f, -1, 0.5f}}, "(/TiRo 200 Tf 1 0 0.5 rg)"},
      {"only the font", "text", {.font = FieldFont::Helvetica}, "(/Helv 200 Tf 0 g)"},
      {"a DR font is named by its family", "cour", {.color = Color{0, 0, 1}}, "(/Cour 10 Tf 0 0 1 rg)"},
      {"a check box's colour", "on", {.color = Color{0, 0.5f, 0}}, "(/ZaDb 0 Tf 0 0.5 0 rg)"},
  };
  for (const Case& c : cases) {
    doc::DocModel model = restylable();
    auto updated = forms_update_field(model, 0, c.name, std::nullopt, c.update);
    ASSERT_TRUE(updated) << c.what << ": " << updated.error().message();
    auto widget = find_field_widget(model, 0, c.name, std::nullopt);
    EXPECT_EQ(entry_text(dict_at(model.document, widget->number), "DA"), c.da) << c.what;
  }
  // A DA that now says Cour needs that name in DR, or the font could not be looked up.
  doc::DocModel model = restylable();
  ASSERT_TRUE(forms_update_field(model, 0, "cour", std::nullopt, {.font_size = 12.0f}));
  EXPECT_TRUE(acroform_of(model).dict_at(model.document, "DR")->dict_at(model.document, "Font")->contains("Cour"));
}

TEST(UpdateField, ATextFieldIsRedrawnAndMoved) {
  doc::DocModel model = restylable();
  // An update puts a text field's corners in order before storing them, unlike creation, which
  // keeps them as drawn.
  ASSERT_TRUE(forms_update_field(model, 0, "text", std::nullopt,
                                 {.new_rect = util::Rect{300, 500, 100, 480}, .font_size = 12.0f}));
  const pdf::Dictionary& widget = dict_at(model.document, 4);
  EXPECT_EQ(entry_text(widget, "Rect"), "[100.0 480.0 300.0 500.0]");
  EXPECT_EQ(normal_bbox(model, {4, 0}), "[0 0 200.0 20.0]");
  const std::string ops = fixture::stream_ops(model.document, *widget.get("AP")->as_dict()->get("N")->as_reference());
  EXPECT_NE(ops.find("/TiRo 12.0 Tf"), std::string::npos) << ops;
  EXPECT_NE(ops.find("(hello) Tj"), std::string::npos) << ops;
}

TEST(UpdateField, CheckBoxesGetNewCaptionsAndAppearances) {
  struct Case {
    const char* name;
    FieldUpdate update;
    std::vector<std::string> states;
    std::string rect;
    std::string bbox;
  };
  // The on state keeps the name it has in N, such as On; where N has no state but Off, or there is
  // no AP, it becomes Yes. Without a Rect none is written and the box is drawn 12 by 12. A new 30
  // by 20 rect shrinks to a 20 square from the top left, whichever way its y values run. Rects
  // that were not updated still print as integers.
  const std::vector<Case> cases = {
      {"on", {.check_style = CheckStyle::Square}, {"Off", "On"}, "[10 40 30 60]", "[0 0 20.0 20.0]"},
      {"offonly", {.check_style = CheckStyle::Circle}, {"Off", "Yes"}, "[10 70 30 90]", "[0 0 20.0 20.0]"},
      {"radio", {.check_style = CheckStyle::Cross}, {"Off", "Yes"}, "[10 100 30 120]", "[0 0 20.0 20.0]"},
      {"norect", {.check_style = CheckStyle::Cross}, {"Off", "Yes"}, "(none)", "[0 0 12.0 12.0]"},
      {"on", {.new_rect = util::Rect{0, 0, 30, 20}}, {"Off", "On"}, "[0.0 0.0 20.0 20.0]", "[0 0 20.0 20.0]"},
      {"on", {.new_rect = util::Rect{0, 20, 30, 0}}, {"Off", "On"}, "[0.0 0.0 20.0 20.0]", "[0 0 20.0 20.0]"},
  };
  for (const Case& c : cases) {
    doc::DocModel model = restylable();
    const pdf::ObjectRef ref = *find_field_widget(model, 0, c.name, std::nullopt);
    // Read before the update, as AS must come out unchanged, even when it is absent.
    const std::string as = entry_text(dict_at(model.document, ref.number), "AS");
    ASSERT_TRUE(forms_update_field(model, 0, c.name, std::nullopt, c.update)) << c.name;
    const pdf::Dictionary& widget = dict_at(model.document, ref.number);
    const pdf::Dictionary& ap = *widget.get("AP")->as_dict();
    // N is the sole entry left: the pressed appearance in D would still show the old mark.
    EXPECT_EQ(ap.keys(), std::vector<std::string>{"N"}) << c.name;
    EXPECT_EQ(ap.get("N")->as_dict()->keys(), c.states) << c.name;
    EXPECT_EQ(entry_text(widget, "AS"), as) << c.name;
    EXPECT_EQ(entry_text(widget, "Rect"), c.rect) << c.name;
    EXPECT_EQ(normal_bbox(model, ref, "Off"), c.bbox) << c.name;
    EXPECT_TRUE(entry_text(widget, "DA").starts_with("(/ZaDb 0 Tf ")) << c.name;
    if (c.update.check_style) {
      EXPECT_EQ(entry_text(*widget.get("MK")->as_dict(), "CA"),
                "(" + std::string(check_style_caption(*c.update.check_style)) + ")");
    }
  }
  doc::DocModel model = restylable();
  ASSERT_TRUE(forms_update_field(model, 0, "on", std::nullopt, {.check_style = CheckStyle::Square}));
  EXPECT_EQ(entry_text(*dict_at(model.document, 5).get("MK")->as_dict(), "BG"), "[1]") << "MK keeps its other entries";
}

TEST(UpdateField, AFailedUpdateChangesNothing) {
  doc::DocModel model = restylable();
  // A copy of the whole object table; comparing it at the end catches a change anywhere, such as a
  // font added before the field was looked up.
  const pdf::ObjectTable before = model.document.objects;
  auto missing = forms_update_field(model, 0, "nobody", std::nullopt, {.font_size = 9.0f});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "there is no field \"nobody\" on this page");
  auto page = forms_update_field(model, 3, "text", std::nullopt, {.font_size = 9.0f});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, FormError::Kind::Doc);
  EXPECT_EQ(model.document.objects, before);
}

class PlainFile : public ts::CorpusFileTest {};

// Fields made and restyled on real files save into files qpdf finds sound.
TEST_P(PlainFile, CreatedFieldsSaveClean) {
  auto loaded = doc::doc_load(input_bytes());
  // A file that does not load, has no pages or cannot be saved is skipped rather than failed; once
  // there is a page, creating and updating must succeed.
  if (!loaded) GTEST_SKIP() << "does not load: " << loaded.error().message();
  doc::DocModel model = std::move(*loaded);
  if (doc::doc_page_list(model).empty()) GTEST_SKIP() << "no pages";
  auto text = forms_create_field(model, {"text_1", {72, 700, 232, 722}, 0, NewFieldKind::Text}, FieldStyle{});
  ASSERT_TRUE(text) << text.error().message();
  auto box = forms_create_field(model, {"checkbox_1", {72, 650, 86, 664}, 0, NewFieldKind::Checkbox}, FieldStyle{});
  ASSERT_TRUE(box) << box.error().message();
  ASSERT_TRUE(forms_update_field(model, 0, "text_1", std::nullopt, {.font = FieldFont::Courier, .font_size = 11.0f}));
  ASSERT_TRUE(forms_update_field(model, 0, "checkbox_1", std::nullopt, {.check_style = CheckStyle::Square}));
  regenerate_needed_appearances(model.document);
  auto saved = doc::doc_save_incremental(model);
  if (!saved) GTEST_SKIP() << "cannot be saved: " << saved.error().message();
  ts::write_bytes(output("fields.pdf"), *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), output("fields.pdf")));
}
// The malformed set is included, so fields are also added to damaged files that still load.
INSTANTIATE_TEST_SUITE_P(Corpus, PlainFile, ::testing::ValuesIn(ts::corpus_params({"plain", "forms", "malformed"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::forms
