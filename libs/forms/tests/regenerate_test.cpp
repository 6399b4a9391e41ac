// The drivers that write new normal appearances for text and choice widgets.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;

// Checks the drivers that give text and choice widgets new normal appearance streams. A case loads
// a form, runs a driver, then follows a widget's AP and N to the stream and reads its box, fonts
// or operations. One driver takes a list of field names, another a single name, and the needed
// driver picks the fields itself. Their counts are compared as a pair: widgets drawn with their
// text, then widgets whose text could not be drawn. normal_of answers nothing when AP or N is
// missing or N is not a reference, as with check-box states.
std::optional<pdf::ObjectRef> normal_of(const pdf::Document& doc, std::uint32_t widget) {
  const pdf::Object* ap = dict_at(doc, widget).get("AP");
  if (!ap || !ap->as_dict()) return std::nullopt;
  const pdf::Object* n = ap->as_dict()->get("N");
  return n ? n->as_reference() : std::nullopt;
}

using fixture::entry_text;

// The text the widget's new normal appearance shows.
std::string shown_text(const pdf::Document& doc, std::uint32_t widget) {
  std::optional<pdf::ObjectRef> n = normal_of(doc, widget);
  if (!n) return "(no appearance)";
  auto ops = pdf::parse_content(doc.find(*n)->as_stream()->bytes());
  std::string text;
  // Several Tj operations are joined with a slash. The bytes are those of the font's encoding, not
  // UTF-8.
  for (const pdf::ContentOperation& op : *ops)
    if (op.op == "Tj") text += (text.empty() ? "" : "/") + op.operands[0].as_string()->bytes;
  return text;
}

// A text field (4, widget 5), a check box (6) and a combo box (7) on one page.
std::vector<ts::NumberedObject> mixed_form(const std::string& acroform_extra = "") {
  // The text field is split into field 4 and widget 5, so its value has to be inherited; Ff 131072
  // is the combo bit. Stream 9 is shared by widget 5 and the check box, so a new appearance has to
  // be a new stream: writing into 9 would change the check box too.
  return fixture::form_page(
      "/Fields [4 0 R 6 0 R 7 0 R] /DA (/Helv 0 Tf 0 g)" + acroform_extra, "5 0 R 6 0 R 7 0 R",
      {{4, "<< /FT /Tx /T (name) /V (Ada) /Kids [5 0 R] >>"},
       {5,
        "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [100 700 300 720] /AP << /N 9 0 R /D 9 0 R /R 9 0 R >> "
        ">>"},
       {6,
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 600 112 612] /AP << /N << "
        "/Yes 9 0 R /Off 9 0 R >> >> >>"},
       {7,
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (fruit) /Opt [[(a) (Apple)] (pear)] /V (a) /Rect [100 "
        "500 300 520] >>"},
       {9, "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>\nstream\n\nendstream"}});
}

TEST(RegenerateFilled, RedrawsOnlyTheNamedTextAndChoiceWidgets) {
  pdf::Document doc = fixture::load(mixed_form());
  // A copy, since a reference into the table would show the changes as well.
  const pdf::Dictionary check_box = dict_at(doc, 6);
  // Two are redrawn, name and fruit; agree is a button and nobody matches no field, and neither
  // adds to the second count.
  EXPECT_EQ(regenerate_filled_appearances(doc, {"name", "agree", "fruit", "nobody"}), (RegenerationCounts{2, 0}));
  EXPECT_TRUE(dict_at(doc, 6).same_entries(check_box)) << "a check box's AP and AS stay as they were";
  EXPECT_EQ(shown_text(doc, 5), "Ada");
  EXPECT_EQ(shown_text(doc, 7), "Apple") << "an export value shows its option's label";
  const pdf::Dictionary& ap = *dict_at(doc, 5).get("AP")->as_dict();
  EXPECT_EQ(ap.keys(), std::vector<std::string>{"N"}) << "D and R are gone";
  EXPECT_NE(normal_of(doc, 5)->number, 9u);
  EXPECT_TRUE(doc.find({9, 0})) << "the old stream stays in the table";
}

TEST(RegenerateFilled, TheStreamIsAFormOfTheWidgetsBox) {
  pdf::Document doc = fixture::load(mixed_form());
  regenerate_filled_appearances(doc, {"name"});
  const pdf::Dictionary& stream = dict_at(doc, normal_of(doc, 5)->number);
  EXPECT_EQ(stream.keys(), (std::vector<std::string>{"Type", "Subtype", "BBox", "Resources", "Length"}));
  // The origin is written as integers and the size as reals, 300 - 100 and 720 - 700.
  EXPECT_EQ(entry_text(stream, "BBox"), "[0 0 200.0 20.0]");
  EXPECT_TRUE(stream.get("BBox")->as_array()->at(0).as_integer());
  const pdf::Dictionary& fonts = *stream.get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_TRUE(fonts.get("Helv"));
  // The form has no DR, so the Helv resource must come from the driver itself.
  const pdf::Dictionary& font = dict_at(doc, fonts.get("Helv")->as_reference()->number);
  EXPECT_TRUE(font.get("BaseFont")->is_name("Helvetica"));
  EXPECT_FALSE(doc.find(*normal_of(doc, 5))->as_stream()->compress) << "appearance streams stay uncompressed";
}

TEST(RegenerateFilled, RotationTurnsTheBox) {
  struct Case {
    const char* mk;
    const char* rect;
    std::string bbox;
    std::string matrix;
  };
  // The rect is 200 by 30. For 90 the box is drawn as 30 by 200 and the matrix sends (x, y) to
  // (200 - y, x), so its far corner (30, 200) lands on (0, 30), within the rect's size. -90 counts
  // as 270 and 450 as 90; 45 is no quarter turn and is drawn unturned. The last row's swapped
  // corners are put in order first.
  for (const Case& c :
       std::vector<Case>{{"/R 90", "[100 100 300 130]", "[0 0 30.0 200.0]", "[0.0 1.0 -1.0 0.0 200.0 0.0]"},
                         {"/R 270", "[100 100 300 130]", "[0 0 30.0 200.0]", "[0.0 -1.0 1.0 0.0 0.0 30.0]"},
                         {"/R 180", "[100 100 300 130]", "[0 0 200.0 30.0]", "[-1.0 0.0 0.0 -1.0 200.0 30.0]"},
                         {"/R -90", "[100 100 300 130]", "[0 0 30.0 200.0]", "[0.0 -1.0 1.0 0.0 0.0 30.0]"},
                         {"/R 450", "[100 100 300 130]", "[0 0 30.0 200.0]", "[0.0 1.0 -1.0 0.0 200.0 0.0]"},
                         {"/R 45", "[100 100 300 130]", "[0 0 200.0 30.0]", "(none)"},
                         {"", "[300 130 100 100]", "[0 0 200.0 30.0]", "(none)"}}) {
    pdf::Document doc = fixture::load(
        fixture::form_page("/Fields [4 0 R]", "4 0 R",
                           {{4, std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (x) /Rect ") + c.rect +
                                    " /MK << " + c.mk + " >> >>"}}));
    regenerate_field_appearance(doc, "t");
    const pdf::Dictionary& stream = dict_at(doc, normal_of(doc, 4)->number);
    EXPECT_EQ(entry_text(stream, "BBox"), c.bbox) << c.mk << c.rect;
    EXPECT_EQ(entry_text(stream, "Matrix"), c.matrix) << c.mk << c.rect;
  }
}

TEST(RegenerateFilled, EveryWidgetOfAFieldGetsItsOwnStream) {
  // One field shown on two pages, in boxes of 100 by 20 and 50 by 40. A shared stream would fit
  // just one of them, and MK belongs to the widget: the red border of 7 must not appear in 6.
  pdf::Document doc = fixture::load({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>"},
      {5, "<< /FT /Tx /T (twice) /V (both) /DA (/Helv 10 Tf 0 g) /Kids [6 0 R 7 0 R] >>"},
      {6, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 100 20] /P 3 0 R >>"},
      {7, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 50 40] /MK << /BC [1 0 0] >> /P 4 0 R >>"},
  });
  // The counts go by widget, not by field: one name gives 2.
  EXPECT_EQ(regenerate_filled_appearances(doc, {"twice"}), (RegenerationCounts{2, 0}));
  EXPECT_EQ(shown_text(doc, 6), "both");
  EXPECT_EQ(shown_text(doc, 7), "both");
  EXPECT_NE(normal_of(doc, 6), normal_of(doc, 7));
  EXPECT_EQ(entry_text(dict_at(doc, normal_of(doc, 7)->number), "BBox"), "[0 0 50.0 40.0]");
  EXPECT_NE(fixture::stream_ops(doc, *normal_of(doc, 7)).find("1.0 0.0 0.0 RG"), std::string::npos);
  EXPECT_EQ(fixture::stream_ops(doc, *normal_of(doc, 6)).find("RG"), std::string::npos);
}

TEST(RegenerateFilled, SkipsWhatItCannotOrMustNotDraw) {
  // Ff 8192 marks a password field, whose value must not be drawn; the second field has no Rect to
  // size a box, and the third is a signature field.
  pdf::Document doc =
      fixture::load(fixture::form_page("/Fields [4 0 R 5 0 R 6 0 R]", "4 0 R 5 0 R 6 0 R",
                                       {{4,
                                         "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (secret) /V (pw) /Rect "
                                         "[0 0 100 20] /AP << /N 9 0 R >> >>"},
                                        {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (norect) /V (x) >>"},
                                        {6, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 100 20] >>"},
                                        {9, "<< /Length ? >>\nstream\n\nendstream"}}));
  // Comparing the whole table shows that skipping also leaves NeedAppearances unwritten, as the
  // AcroForm sits in the catalog object.
  const pdf::ObjectTable before = doc.objects;
  EXPECT_EQ(regenerate_filled_appearances(doc, {"secret", "norect", "sig"}), (RegenerationCounts{}));
  EXPECT_EQ(regenerate_needed_appearances(doc), (RegenerationCounts{}));
  EXPECT_EQ(regenerate_field_appearance(doc, "secret"), (RegenerationCounts{}));
  EXPECT_EQ(doc.objects, before);
  pdf::Document none = fixture::load(fixture::form_page("", "", {}));
  EXPECT_EQ(regenerate_filled_appearances(none, {"x"}), (RegenerationCounts{}));
}

TEST(RegenerateFilled, UndrawableTextGetsItsFrameAndNeedAppearances) {
  pdf::Document doc = fixture::load(fixture::form_page(
      "/Fields [4 0 R]", "4 0 R",
      {{4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V <FEFF4E2D> /Rect [0 0 100 20] /MK << /BG [1] >> >>"}}));
  // U+4E2D is not in the standard font's encoding. The background and an empty marked-content pair
  // are still written, and NeedAppearances asks the viewer to draw the text itself.
  EXPECT_EQ(regenerate_filled_appearances(doc, {"t"}), (RegenerationCounts{0, 1}));
  const pdf::Dictionary& stream = dict_at(doc, normal_of(doc, 4)->number);
  EXPECT_TRUE(stream.get("Resources")->as_dict()->empty());
  EXPECT_EQ(fixture::stream_ops(doc, *normal_of(doc, 4)), "1.0 g | 0.0 0.0 100.0 20.0 re | f | /Tx BMC | EMC");
  EXPECT_EQ(*dict_at(doc, 1).get("AcroForm")->as_dict()->get("NeedAppearances"), pdf::Object(true));
}

TEST(RegenerateFilled, FieldsInOneRunShareOneStandardFont) {
  pdf::Document doc = fixture::load(fixture::form_page(
      "/Fields [4 0 R 5 0 R]", "4 0 R 5 0 R",
      {{4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (1) /DA (/Helv 9 Tf 0 g) /Rect [0 0 100 20] >>"},
       {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (2) /DA (/Helv 9 Tf 0 g) /Rect [0 30 100 50] >>"}}));
  // Counted before the run: a font for each field would make four new objects instead of three.
  const std::size_t objects = doc.objects.size();
  regenerate_filled_appearances(doc, {"a", "b"});
  // Returns the font entry itself, a reference, so equality means the same object and not merely
  // the same kind of font.
  auto font_of = [&](std::uint32_t widget) {
    return *dict_at(doc, normal_of(doc, widget)->number)
                .get("Resources")
                ->as_dict()
                ->get("Font")
                ->as_dict()
                ->get("Helv");
  };
  EXPECT_EQ(font_of(4), font_of(5));
  EXPECT_EQ(doc.objects.size(), objects + 3) << "two streams and one font";
}

TEST(RegenerateFieldAppearance, NamesCompareExactly) {
  pdf::Document doc = fixture::load(mixed_form());
  // The capital N makes this a different name, and an unknown name draws nothing.
  EXPECT_EQ(regenerate_field_appearance(doc, "Name"), (RegenerationCounts{}));
  EXPECT_EQ(regenerate_field_appearance(doc, "name"), (RegenerationCounts{1, 0}));
}

TEST(RegenerateNeeded, ChoosesFieldsWithoutANormalAppearance) {
  struct Case {
    const char* what;
    std::string acroform;
    std::vector<std::uint32_t> redrawn;  // of the widgets 4 to 9
  };
  // Widget 5 has no AP and 6 has an AP without N; 6 is drawn although hidden and read-only. Widget
  // 8 has an N but its sibling 9 has none, and both are redrawn, since their field is taken whole.
  // Widget 4 has an N and is redrawn only under NeedAppearances true; the string (true) does not
  // count. 7 is empty and 11 holds a name, which has no text, so neither is drawn.
  const std::vector<Case> cases = {
      {"NeedAppearances absent", "", {5, 6, 8, 9}},
      {"NeedAppearances true", " /NeedAppearances true", {4, 5, 6, 8, 9}},
      {"NeedAppearances not a boolean", " /NeedAppearances (true)", {5, 6, 8, 9}},
  };
  for (const Case& c : cases) {
    pdf::Document doc = fixture::load(fixture::form_page(
        "/Fields [4 0 R 5 0 R 6 0 R 7 0 R 10 0 R 11 0 R]" + c.acroform, "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 11 0 R",
        {{4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (has) /V (a) /Rect [0 0 100 20] /AP << /N 12 0 R >> >>"},
         {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (none) /V (b) /Rect [0 30 100 50] >>"},
         {6,
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nodict) /V (c) /Rect [0 60 100 80] /AP << /D 12 0 R >> /F 2 "
          "/Ff 1 >>"},
         {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (empty) /V () /Rect [0 90 100 110] >>"},
         {8, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 120 100 140] /AP << /N 12 0 R >> >>"},
         {9, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 150 100 170] >>"},
         {10, "<< /FT /Ch /Ff 131072 /T (pair) /V (x) /Opt [(x)] /Kids [8 0 R 9 0 R] >>"},
         {11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (named) /V /Off /Rect [0 180 100 200] >>"},
         {12, "<< /Length ? >>\nstream\n\nendstream"}}));
    regenerate_needed_appearances(doc);
    std::vector<std::uint32_t> redrawn;
    // 7 and 11 are listed although no row expects them, so drawing one of them fails the
    // comparison.
    for (std::uint32_t widget : {4u, 5u, 6u, 7u, 8u, 9u, 11u}) {
      std::optional<pdf::ObjectRef> n = normal_of(doc, widget);
      // The fixture's numbers end at 12, so a higher one is a stream made by the run.
      if (n && n->number > 12) redrawn.push_back(widget);
    }
    EXPECT_EQ(redrawn, c.redrawn) << c.what;
  }
}

TEST(RegenerateNeeded, AWidgetWhoseTextCannotBeDrawnKeepsTheAppearanceItHas) {
  pdf::Document doc = fixture::load(fixture::form_page(
      "/Fields [4 0 R 5 0 R 6 0 R] /NeedAppearances true", "4 0 R 5 0 R 6 0 R",
      {{4,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (cyrillic) /V <FEFF0416043E0440> /Rect [0 0 100 20] /AP << /N 9 0 "
        "R >> >>"},
       {5,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (latin) /V (caf\\351) /Rect [0 30 100 50] /AP << /N 9 0 R >> >>"},
       {6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (bare) /V <FEFF0416> /Rect [0 60 100 80] >>"},
       {9,
        "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F0 10 0 R >> >> >>\n"
        "stream\nBT /F0 10 Tf (drawn elsewhere) Tj ET\nendstream"},
       {10, "<< /Type /Font /Subtype /Type0 /BaseFont /Embedded >>"}}));
  // Latin is drawn, since octal 351 is E9, a character the encoding has. The two Cyrillic values
  // cannot be drawn: the one with an appearance keeps it, as an empty frame would lose visible
  // text, and the bare one gets a frame. Two undrawable values give a second count of 1, so the
  // counts need not add up to the number of fields.
  EXPECT_EQ(regenerate_needed_appearances(doc), (RegenerationCounts{1, 1}));
  EXPECT_EQ(normal_of(doc, 4), (pdf::ObjectRef{9, 0})) << "the other program's appearance stays";
  EXPECT_NE(normal_of(doc, 5), (pdf::ObjectRef{9, 0}));
  EXPECT_EQ(shown_text(doc, 5), "caf\xE9");
  EXPECT_EQ(fixture::stream_ops(doc, *normal_of(doc, 6)), "/Tx BMC | EMC") << "a widget without one gets its frame";
}

class FormFile : public ts::CorpusFileTest {};

// Every field of a real form redrawn, and the needed appearances made, save into a file qpdf
// finds sound; damaged files never make the drivers fail.
TEST_P(FormFile, RedrawnFormsSaveClean) {
  auto loaded = doc::doc_load(input_bytes());
  if (!loaded) GTEST_SKIP() << "does not load: " << loaded.error().message();
  doc::DocModel model = std::move(*loaded);
  // The names are collected as a set of their own before the drivers change the document.
  const std::unordered_set<std::string> names = doc::FieldTree(model.document).full_names();
  // The needed run comes first, so the run over all names also redraws appearances that were made
  // a moment before.
  regenerate_needed_appearances(model.document);
  const RegenerationCounts counts = regenerate_filled_appearances(model.document, {names.begin(), names.end()});
  // This goes through the full save; the fields made in create_test.cpp go through the incremental
  // one.
  auto saved = doc::doc_save_full(model);
  if (!saved) GTEST_SKIP() << "cannot be saved: " << saved.error().message();
  ts::write_bytes(output("redrawn.pdf"), *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), output("redrawn.pdf"))) << counts.regenerated << " redrawn";
}
// Malformed files that do not load or cannot be saved end as skipped; the others must pass the
// check.
INSTANTIATE_TEST_SUITE_P(Corpus, FormFile, ::testing::ValuesIn(ts::corpus_params({"forms", "malformed"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::forms
