// Form-field listing and filling, against hand-made forms and qpdf's reading of the corpus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_fixture.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::shared_engine;
namespace fs = std::filesystem;
using Values = std::map<std::string, std::string>;

// One page holding the given widget objects (numbered from 5) and the fields listed in AcroForm.
std::vector<std::uint8_t> form_pdf(const std::vector<std::string>& objects, const std::string& fields,
                                   const std::string& annots) {
  // The four objects built here are the catalog, the page tree, the page and its empty content
  // stream. The caller's references are written out as numbers, so an object added here would
  // shift them all.
  std::vector<std::string> all{
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
          "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> "
          ">> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + annots + "] >>",
      "<< /Length ? >>\nstream\n\nendstream"};
  all.insert(all.end(), objects.begin(), objects.end());
  return testsupport::build_pdf(all);
}

// Objects 5 to 14 are fields and widgets, and 15 is the empty drawing that the check box uses for
// both states. The field list names 6, the field "twice", while the page's annotations name its
// two widgets 7 and 8 instead; so there are eight fields but nine widgets. The first rectangle has
// its x values reversed on purpose for the listing test, and "rich" and "bit27" differ in one flag
// bit, 33554432 against 67108864.
std::vector<std::uint8_t> sample_form() {
  return form_pdf(
      {
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [300 700 100 720] /DA (/Helv 12 Tf 0 g) "
          ">>",
          "<< /FT /Tx /T (twice) /V (old) /Kids [7 0 R 8 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [100 600 300 620] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [100 560 300 580] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [100 500 120 520] "
          "/AP << /N << /Yes 15 0 R /Off 15 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (fruit) /Opt [(apple) (pear)] /V (pear) "
          "/Rect [100 450 300 470] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /T (empty list) /Opt [(a) (b)] /Rect [100 400 300 440] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (rich) /Ff 33554432 /V (plain) /RV (<p>rich</p>) "
          "/Rect [100 350 300 370] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (bit27) /Ff 67108864 /V (kept) /RV (<p>x</p>) "
          "/Rect [100 300 300 320] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (locked) /Ff 1 /V (fixed) /Rect [100 250 300 270] >>",
          "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>\nstream\n\nendstream",
      },
      "5 0 R 6 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R",
      "5 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R");
}

const FormFieldInfo* find(const std::vector<FormFieldInfo>& fields, const std::string& name, std::size_t nth = 0) {
  // The counter goes down only on a matching name, because the name is tested first: nth 1 for
  // "twice" passes over the first widget and returns the second. The pointer leads into the given
  // vector and is null when there are too few matches.
  for (const auto& field : fields)
    if (field.name == name && nth-- == 0) return &field;
  return nullptr;
}

TEST(FormFields, ListsEveryWidgetWithItsValue) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(sample_form());
  auto fields = engine.list_form_fields(doc);
  ASSERT_TRUE(fields);
  // One record per widget, not per field: eight fields, of which "twice" has two widgets.
  ASSERT_EQ(fields->size(), 9u);
  const FormFieldInfo* name = find(*fields, "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->kind, FormFieldKind::Text);
  EXPECT_EQ(name->value, "Ada");
  EXPECT_EQ(name->rect, (Rect{100, 700, 300, 720}));  // normalised
  EXPECT_FALSE(name->is_checked.has_value());
  // The second widget has no name or value of its own and gets both from its parent; the rectangle
  // tells the two apart.
  EXPECT_EQ(find(*fields, "twice", 1)->rect, (Rect{100, 560, 300, 580}));
  const FormFieldInfo* agree = find(*fields, "agree");
  EXPECT_EQ(agree->kind, FormFieldKind::Checkbox);
  EXPECT_EQ(agree->is_checked, false);
  EXPECT_EQ(agree->value, "Off");
  const FormFieldInfo* fruit = find(*fields, "fruit");
  EXPECT_EQ(fruit->kind, FormFieldKind::ComboBox);
  EXPECT_EQ(fruit->value, "pear");
  EXPECT_EQ(fruit->options, (std::vector<ChoiceOption>{{"apple", false}, {"pear", true}}));
  const FormFieldInfo* empty_list = find(*fields, "empty list");
  EXPECT_EQ(empty_list->kind, FormFieldKind::ListBox);
  // The list box has no V entry, and that is reported as no value and not as an empty string.
  EXPECT_FALSE(empty_list->value.has_value());
  EXPECT_EQ(empty_list->options, (std::vector<ChoiceOption>{{"a", false}, {"b", false}}));
  // The RichText flag is bit 26; bit 27 means nothing for a text field.
  EXPECT_EQ(find(*fields, "rich")->value, "<p>rich</p>");
  // This field has an RV entry as well, but without the rich text flag its V entry is what counts.
  EXPECT_EQ(find(*fields, "bit27")->value, "kept");
  EXPECT_TRUE(find(*fields, "locked")->is_read_only);
  EXPECT_FALSE(name->is_read_only);
  engine.release_document(doc);
}

TEST(FormFields, DocumentsWithoutAFormHaveNoFields) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(testsupport::simple_pdf(1));
  EXPECT_TRUE(engine.list_form_fields(doc)->empty());
  auto fill = engine.fill_form_fields(doc, {{"anything", "x"}});
  ASSERT_FALSE(fill);
  EXPECT_EQ(fill.error(), EngineError::unknown_form_field("anything"));
  // Filling nothing succeeds even without a form; only a name that cannot be found is an error.
  EXPECT_TRUE(engine.fill_form_fields(doc, {}).has_value());
  engine.release_document(doc);
}

TEST(FormFields, ValidationComesBeforeAnyChange) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(sample_form());
  // One entry is good and one is not, so a fill that wrote as it went could leave Grace behind.
  // The fill must check all names and kinds first and then write.
  auto combo = engine.fill_form_fields(doc, {{"name", "Grace"}, {"fruit", "apple"}});
  ASSERT_FALSE(combo);
  EXPECT_EQ(combo.error(), EngineError::field_not_fillable("fruit", FormFieldKind::ComboBox));
  auto unknown = engine.fill_form_fields(doc, {{"name", "Grace"}, {"nobody", "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), EngineError::unknown_form_field("nobody"));
  // Checked once after both refusals, so neither may have touched the field. The listing is a
  // temporary that lasts to the end of this statement, so the pointer from find must not be kept
  // beyond it.
  EXPECT_EQ(find(*engine.list_form_fields(doc), "name")->value, "Ada");
  engine.release_document(doc);
}

// The values qpdf reads from a saved file, by widget dictionary: V and AS.
nlohmann::json qpdf_objects(const std::vector<std::uint8_t>& bytes, const fs::path& scratch) {
  fs::path file = scratch / "saved.pdf";
  testsupport::write_bytes(file, bytes);
  auto result = testsupport::run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()});
  // In qpdf's second JSON format the "qpdf" entry is an array whose second element maps keys such
  // as "obj:7 0 R" to the objects.
  return nlohmann::json::parse(result.out)["qpdf"][1];
}

TEST(FormFields, FillWritesTextCheckBoxesAndRichTextThenSaves) {
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir scratch;
  DocumentHandle doc = open_or_fail(sample_form());
  ASSERT_TRUE(
      engine.fill_form_fields(doc, {{"name", "Grace"}, {"twice", "both"}, {"agree", "true"}, {"rich", "<p>new</p>"}}));
  // The vector is held in a variable because find returns pointers into it.
  auto fields = *engine.list_form_fields(doc);
  EXPECT_EQ(find(fields, "name")->value, "Grace");
  EXPECT_EQ(find(fields, "agree")->is_checked, true);
  EXPECT_EQ(find(fields, "rich")->value, "<p>new</p>");
  auto saved = engine.save_to_bytes(doc);
  ASSERT_TRUE(saved);
  nlohmann::json objects = qpdf_objects(*saved, scratch.path());
  // Both widgets of the field shown twice carry the value, with a modification date.
  int widgets_with_value = 0;
  for (const auto& [key, object] : objects.items()) {
    const auto& value = object["value"];
    // Leaves only the widgets of "twice". The page has a parent but no V, and the other fields,
    // like the field "twice" itself, have a V but no parent.
    if (!value.is_object() || !value.contains("/Parent") || !value.contains("/V")) continue;
    // qpdf marks text strings with the prefix u:, so this is the string "both"; the date below
    // carries the prefix as well, ahead of the D: of a PDF date.
    EXPECT_EQ(value["/V"], "u:both");
    EXPECT_TRUE(value["/M"].get<std::string>().starts_with("u:D:"));
    ++widgets_with_value;
  }
  EXPECT_EQ(widgets_with_value, 2);
  engine.release_document(doc);
}

TEST(FormFields, CheckBoxWordsAreCaseSensitive) {
  const EngineHandle& engine = shared_engine();
  // Four exact spellings turn the box on. Any other word in the list leaves it off and is still
  // accepted without an error, so "TRUE" and "yes" do not report a mistake. Each word gets a fresh
  // form, so no result carries over to the next.
  for (const auto& [word, on] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"on", true}, {"1", true}, {"Yes", true}, {"TRUE", false}, {"yes", false}, {"Off", false}}) {
    DocumentHandle doc = open_or_fail(sample_form());
    ASSERT_TRUE(engine.fill_form_fields(doc, {{"agree", word}}));
    EXPECT_EQ(find(*engine.list_form_fields(doc), "agree")->is_checked, on) << word;
    engine.release_document(doc);
  }
}

TEST(FormFields, RadioGroupsListOneRecordPerButton) {
  const EngineHandle& engine = shared_engine();
  // value: the group's V entry, or none; states: the buttons' AS entries.
  struct Case {
    // Spliced into the field's dictionary as PDF source, hence the leading space. Empty means no V
    // entry, and then the second button's state is written as Off too.
    std::string value;
    std::vector<bool> checked;
  };
  for (const Case& c : {Case{" /V /Two", {false, true, false}}, Case{"", {false, false, false}}}) {
    // Object 5 is the group and has no rectangle; 6, 7 and 8 are its buttons, and 9 is the drawing
    // they share. The flags 49152 are 0x8000 plus 0x4000, and the 0x8000 bit makes it a radio
    // group.
    auto pdf = form_pdf(
        {
            "<< /FT /Btn /Ff 49152 /T (group)" + c.value + " /Kids [6 0 R 7 0 R 8 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /AS /Off /Rect [100 600 120 620] /AP << /N << /One 9 0 R "
            "/Off 9 0 R >> >> >>",
            std::string("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /AS /") + (c.value.empty() ? "Off" : "Two") +
                " /Rect [100 560 120 580] /AP << /N << /Two 9 0 R /Off 9 0 R >> >> >>",
            "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /AS /Off /Rect [100 520 120 540] /AP << /N << /Three 9 0 R "
            "/Off 9 0 R >> >> >>",
            "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>\nstream\n\nendstream",
        },
        "5 0 R", "6 0 R 7 0 R 8 0 R");
    DocumentHandle doc = open_or_fail(pdf);
    auto fields = engine.list_form_fields(doc);
    ASSERT_TRUE(fields);
    // The field list names just the group, yet each button gives a record, and all three carry the
    // name of the parent.
    ASSERT_EQ(fields->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ((*fields)[i].name, "group");
      EXPECT_EQ((*fields)[i].kind, FormFieldKind::RadioButton);
      EXPECT_EQ((*fields)[i].is_checked, c.checked[i]) << "button " << i << " value" << c.value;
    }
    // Filling writes only the button that shows the value.
    if (!c.value.empty()) {
      // Only acceptance is checked: neither the value of a button that is off nor that of the one
      // that is on may be refused.
      ASSERT_TRUE(engine.fill_form_fields(doc, {{"group", "Three"}}));
      ASSERT_TRUE(engine.fill_form_fields(doc, {{"group", "Two"}}));
    }
    engine.release_document(doc);
  }
}

TEST(FormFields, RadioButtonsListTheStateThatChoosesThem) {
  const EngineHandle& engine = shared_engine();
  // The third button has only an Off appearance and so no state that could choose it; the test
  // makes no claim about its value.
  auto pdf = form_pdf(
      {
          "<< /FT /Btn /Ff 49152 /T (group) /V /Two /Kids [6 0 R 7 0 R 8 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /AS /Off /Rect [100 600 120 620] /AP << /N << /One 9 0 R "
          "/Off 9 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /AS /Two /Rect [100 560 120 580] /AP << /N << /Two 9 0 R "
          "/Off 9 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /AS /Off /Rect [100 520 120 540] /AP << /N << /Off 9 0 R >> "
          ">> >>",
          "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>\nstream\n\nendstream",
      },
      "5 0 R", "6 0 R 7 0 R 8 0 R");
  DocumentHandle doc = open_or_fail(pdf);
  // Saved before the first listing, so that the comparison at the end can show whether listing
  // alone changes the document.
  auto before = engine.save_to_bytes(doc);
  auto fields = engine.list_form_fields(doc);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 3u);
  // The first button is off, yet its value is One: the value says what choosing the button would
  // set, and is_checked says whether it is chosen.
  EXPECT_EQ((*fields)[0].value, "One");
  EXPECT_EQ((*fields)[1].value, "Two");
  EXPECT_EQ((*fields)[0].is_checked, false);
  EXPECT_EQ((*fields)[1].is_checked, true);
  // Pdfium builds the page's form controls to answer; for widgets whose appearances are all
  // there, that leaves nothing a save would write.
  EXPECT_TRUE(*engine.save_to_bytes(doc) == *before) << "listing changed what the engine saves";
  engine.release_document(doc);
}

// Widgets that are their own fields (no Parent) and that the AcroForm's Fields do not name, on
// two pages, beside one it does name: Pdfium's form learns of the others only when a page is
// shown to it, which drawing the page does.
std::vector<std::uint8_t> unlisted_widgets_form() {
  // Here each object carries its number. The field list names only object 5, while the pages'
  // annotations bring in 6 on the first page and 7 on the second, so a listing built from the
  // field list alone would miss two of the three.
  return testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>"},
      {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (listed) /V (one) /Rect [100 700 300 720] >>"},
      {6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (unlisted) /V (two) /Rect [100 600 300 620] >>"},
      {7,
       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 500 120 520] "
       "/AP << /N << /Yes 8 0 R /Off 8 0 R >> >> >>"},
      {8, "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>\nstream\n\nendstream"},
  });
}

// Keeps the order of the listing and repeats a name for each further widget, so comparing the
// result checks order and number at once.
std::vector<std::string> names_of(const std::vector<FormFieldInfo>& fields) {
  std::vector<std::string> names;
  for (const FormFieldInfo& field : fields) names.push_back(field.name);
  return names;
}

TEST(FormFields, ListingIsTheSameWhateverHasBeenDrawn) {
  const EngineHandle& engine = shared_engine();
  const std::vector<std::string> every{"listed", "unlisted", "agree"};
  DocumentHandle doc = open_or_fail(unlisted_widgets_form());
  auto before = engine.list_form_fields(doc);
  ASSERT_TRUE(before);
  EXPECT_EQ(names_of(*before), every) << "every widget, in page order";
  EXPECT_EQ((*before)[1].value, "two");
  EXPECT_EQ((*before)[2].page_index, 1u);
  EXPECT_EQ((*before)[2].is_checked, true);
  // Drawn one page at a time, last page first.
  for (std::uint32_t page : {1u, 0u}) {
    ASSERT_TRUE(engine.render_page(doc, page, 300));
    // Saved after drawing and before listing, because drawing may itself change what a save
    // writes; the comparison below then measures the listing alone.
    const auto drawn = engine.save_to_bytes(doc);
    auto after = engine.list_form_fields(doc);
    ASSERT_TRUE(after);
    // Compares whole records, so values, rectangles and page indexes must match too, not just the
    // names.
    EXPECT_EQ(*after, *before) << "after drawing page " << page;
    EXPECT_TRUE(*engine.save_to_bytes(doc) == *drawn) << "listing changed what the engine saves";
  }
  engine.release_document(doc);

  // A fill on a document nothing was drawn in finds every listed field.
  DocumentHandle fresh = open_or_fail(unlisted_widgets_form());
  // Neither field is named in the form's field list and no page has been drawn yet, so the fill
  // has to make them known to Pdfium by itself.
  ASSERT_TRUE(engine.fill_form_fields(fresh, {{"unlisted", "filled"}, {"agree", "Off"}}));
  auto filled = engine.list_form_fields(fresh);
  ASSERT_TRUE(filled);
  EXPECT_EQ(names_of(*filled), every);
  engine.release_document(fresh);
}

// On the forms of the corpus: the listing is the same after every page has been drawn, a fill
// that writes nothing leaves what the engine saves as it was (showing a page to a form that
// asks for appearances makes them for all its widgets), and every text field listed fills.
TEST(FormFields, CorpusListingIsTheSameAfterDrawingAndEveryTextFieldFills) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir scratch;
  std::size_t filled = 0;
  for (const std::string& relative : testsupport::corpus_pdfs("forms")) {
    const fs::path file = testsupport::plain_corpus_copy(relative, scratch.path());
    auto handle = engine.open_path(file);
    ASSERT_TRUE(handle) << relative;
    auto before = engine.list_form_fields(*handle);
    ASSERT_TRUE(before) << relative;
    // The reference for the empty fill is taken after the first listing, so that only the fill
    // lies between the two saves.
    const auto saved = engine.save_to_bytes(*handle);
    ASSERT_TRUE(saved) << relative;
    ASSERT_TRUE(engine.fill_form_fields(*handle, {})) << relative;
    EXPECT_TRUE(*engine.save_to_bytes(*handle) == *saved) << relative << ": an empty fill changed the document";
    const std::uint32_t pages = engine.page_count(*handle).value_or(0);
    // Counts down with an unsigned index: 3 pages give 2, 1, 0, and a document without pages gives
    // no pass at all.
    for (std::uint32_t page = pages; page-- > 0;) ASSERT_TRUE(engine.render_page(*handle, page, 200)) << relative;
    auto after = engine.list_form_fields(*handle);
    ASSERT_TRUE(after) << relative;
    EXPECT_EQ(*after, *before) << relative;
    // A map keeps one entry per name, so a field with several widgets is filled once and counted
    // once.
    Values values;
    for (const FormFieldInfo& field : *after)
      if (field.kind == FormFieldKind::Text && !field.is_read_only) values.emplace(field.name, "Filled " + field.name);
    // All text fields of the file go in at once. As one refused name fails the whole call, a
    // single field that is listed but cannot be filled shows up here.
    auto fill = engine.fill_form_fields(*handle, values);
    EXPECT_TRUE(fill) << relative << ": " << (fill ? "" : fill.error().message());
    filled += fill ? values.size() : 0;
    engine.release_document(*handle);
  }
  // Keeps the test from passing on a corpus whose forms hold hardly any text fields.
  EXPECT_GT(filled, 20u);
}

// ---- Against qpdf's reading of the forms corpus ----

FormFieldKind kind_from_qpdf(const nlohmann::json& field) {
  std::string type = field["fieldtype"].get<std::string>();
  long flags = field["fieldflags"].get<long>();
  if (type == "/Tx") return FormFieldKind::Text;
  if (type == "/Sig") return FormFieldKind::Signature;
  // The flag separates the two choice kinds: 131072 is 0x20000 and gives a combo box, and without
  // it the field is a list box.
  if (type == "/Ch") return (flags & 0x20000) ? FormFieldKind::ComboBox : FormFieldKind::ListBox;
  if (type == "/Btn") {
    // The push button flag is tested before the radio flag and wins if both are set; 49152 has
    // only the latter of the two and gives a radio button. A button with neither is a check box.
    if (flags & 0x10000) return FormFieldKind::PushButton;
    if (flags & 0x8000) return FormFieldKind::RadioButton;
    return FormFieldKind::Checkbox;
  }
  return FormFieldKind::Unknown;
}

std::string qpdf_text(const nlohmann::json& value) {
  // Null and other non-strings become empty, to match a missing value on the engine's side. The
  // marks are stripped: "u:Ada" gives "Ada" and the name "/Off" gives "Off"; a string with neither
  // mark stays as it is.
  if (!value.is_string()) return "";
  std::string text = value.get<std::string>();
  if (text.starts_with("u:")) return text.substr(2);
  if (text.starts_with("/")) return text.substr(1);
  return text;
}

// The first key of a widget's normal appearance states other than Off, as qpdf lists the objects.
std::string qpdf_on_state(const nlohmann::json& objects, const std::string& widget) {
  // Resolves one reference, as from "15 0 R" to the value under "obj:15 0 R", and hands back
  // anything else unchanged. The result is a reference into the JSON, which must outlive it.
  auto follow = [&](const nlohmann::json& value) -> const nlohmann::json& {
    if (value.is_string() && value.get<std::string>().ends_with(" R"))
      return objects["obj:" + value.get<std::string>()]["value"];
    return value;
  };
  const nlohmann::json& dict = follow(objects["obj:" + widget]["value"]);
  if (!dict.contains("/AP")) return "";
  const nlohmann::json& ap = follow(dict["/AP"]);
  if (!ap.contains("/N")) return "";
  const nlohmann::json& normal = follow(ap["/N"]);
  if (!normal.is_object()) return "";
  // With the states /Off and /Yes this gives "Yes", without the slash. A widget that has only /Off
  // falls through to the empty string.
  for (const auto& [key, value] : normal.items())
    if (key != "/Off") return key.substr(1);
  return "";
}

TEST(FormFields, ListingAgreesWithQpdfOnTheCorpus) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir scratch;
  std::size_t compared = 0;
  for (const std::string& relative : testsupport::corpus_pdfs("forms")) {
    fs::path file = testsupport::plain_corpus_copy(relative, scratch.path());
    // The last argument turns parse exceptions off, so output that is no JSON gives a discarded
    // value, which is dealt with below.
    auto json = nlohmann::json::parse(
        testsupport::run_command({"qpdf", "--json=2", "--json-key=acroform", "--json-key=qpdf", file.string()}).out,
        nullptr, false);
    auto handle = engine.open_path(file);
    ASSERT_TRUE(handle) << relative;
    auto fields = engine.list_form_fields(*handle);
    // Released before any check, so that a failed assertion leaves no document open; the listing
    // is used afterwards and so has to own its data.
    engine.release_document(*handle);
    ASSERT_TRUE(fields) << relative;
    if (json.is_discarded()) {
      // qpdf gives up on widgets without an AcroForm; Pdfium keeps no form for them.
      EXPECT_TRUE(fields->empty()) << relative;
      continue;
    }
    const auto& qpdf_fields = json["acroform"]["fields"];
    const auto& objects = json["qpdf"][1];
    // Records are paired by index from here on, so both sides must list the widgets in the same
    // order, and unequal counts end the test before the loop.
    ASSERT_EQ(fields->size(), qpdf_fields.size()) << relative;
    for (std::size_t i = 0; i < fields->size(); ++i) {
      const FormFieldInfo& ours = (*fields)[i];
      const auto& theirs = qpdf_fields[i];
      std::string where = relative + " #" + std::to_string(i) + " " + ours.name;
      // The engine counts pages from 0 and qpdf from 1, so index 0 is compared as 1.
      EXPECT_EQ(ours.page_index + 1, theirs["pageposfrom1"].get<std::uint32_t>()) << where;
      EXPECT_EQ(ours.name, theirs["fullname"].get<std::string>()) << where;
      EXPECT_EQ(ours.kind, kind_from_qpdf(theirs)) << where;
      EXPECT_EQ(ours.is_read_only, (theirs["fieldflags"].get<long>() & 1) != 0) << where;
      std::string state = qpdf_text(theirs["annotation"]["appearancestate"]);
      switch (ours.kind) {
        case FormFieldKind::Text:
          // 0x2000000 is 33554432, the rich text flag that the hand-made form sets on its "rich"
          // field.
          if (theirs["fieldflags"].get<long>() & 0x2000000) {
            // Rich text lists the widget's RV; qpdf shows it among the objects.
            const auto& dict = objects["obj:" + theirs["annotation"]["object"].get<std::string>()]["value"];
            // Only an RV entry given directly as a text string is compared. One stored in another
            // form is passed over, while a missing one must give no value.
            if (dict.contains("/RV") && dict["/RV"].get<std::string>().starts_with("u:")) {
              EXPECT_EQ(ours.value.value_or(""), qpdf_text(dict["/RV"])) << where;
            } else if (!dict.contains("/RV")) {
              EXPECT_FALSE(ours.value.has_value()) << where;
            }
          } else if (theirs["value"].is_string() && theirs["value"].get<std::string>().starts_with("u:")) {
            EXPECT_EQ(ours.value.value_or(""), qpdf_text(theirs["value"])) << where;
          }
          break;
        case FormFieldKind::ComboBox:
        case FormFieldKind::ListBox: EXPECT_EQ(ours.value.value_or(""), qpdf_text(theirs["value"])) << where; break;
        case FormFieldKind::Checkbox:
          // Without an appearance state there is no value to compare, but the box must still be
          // listed as not checked.
          if (!state.empty()) {
            EXPECT_EQ(ours.value.value_or(""), state) << where;
          }
          EXPECT_EQ(ours.is_checked, !state.empty() && state != "Off") << where;
          break;
        case FormFieldKind::RadioButton:
          // A radio button lists the state that turns it on, on or off.
          EXPECT_EQ(ours.value.value_or(""), qpdf_on_state(objects, theirs["annotation"]["object"].get<std::string>()))
              << where;
          EXPECT_EQ(ours.is_checked, !state.empty() && state != "Off") << where;
          break;
        // Push buttons, signatures and unknown kinds are compared only by page, name, kind and
        // read-only flag.
        default: break;
      }
      ++compared;
    }
  }
  // Files that qpdf cannot read add nothing here, so this makes sure that enough fields were
  // compared for the agreement to mean something.
  EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace vellum::engine
