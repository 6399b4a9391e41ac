// Values on the engine's filled file: button states as names, check boxes and radio groups by
// name, combo and list boxes, and text values on their field objects.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/button.hpp"
#include "vellum/pdf/text_string.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;

// Shows the type along with the text, so that the name /Yes and the string (/Yes) compare as
// different. A missing key reads as "(none)".
std::string name_of(const pdf::Document& doc, std::uint32_t number, const char* key) {
  const pdf::Object* value = dict_at(doc, number).get(key);
  if (!value) return "(none)";
  if (const pdf::Name* name = value->as_name()) return "/" + name->bytes;
  if (const pdf::String* string = value->as_string()) return "(" + string->bytes + ")";
  return "(other)";
}

// Builds a page with one check box whose field and widget are the same object, 4, and which starts
// switched off. The states text becomes the content of the normal appearance dictionary, and extra
// is added to the widget itself.
pdf::Document check_box(const std::string& states, const std::string& extra = "") {
  return fixture::load(fixture::form_page(
      "/Fields [4 0 R]", "4 0 R",
      {{4, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [0 0 10 10] /AP << /N << " +
               states + " >> >>" + extra + " >>"},
       {5, "<< /Length ? >>\nstream\n\nendstream"}}));
}

// A value that names an existing state picks it. "Yes" also works as a general word for on,
// choosing /Oui where that is the box's on state, and "on", "true" and "1" do the same for /Yes.
// Matching is case-sensitive, so "yes" and "TRUE" switch the box off, and a box without any on
// state stays /Off.
TEST(SetButtonValues, CheckBoxWords) {
  struct Case {
    const char* states;
    const char* value;
    const char* as;
  };
  const std::vector<Case> cases = {
      {"/Off 5 0 R /Yes 5 0 R", "Yes", "/Yes"},  {"/Off 5 0 R /Yes 5 0 R", "on", "/Yes"},
      {"/Off 5 0 R /Yes 5 0 R", "true", "/Yes"}, {"/Off 5 0 R /Yes 5 0 R", "1", "/Yes"},
      {"/Off 5 0 R /Yes 5 0 R", "yes", "/Off"},  {"/Off 5 0 R /Yes 5 0 R", "TRUE", "/Off"},
      {"/Off 5 0 R /Yes 5 0 R", "0", "/Off"},    {"/Off 5 0 R /Yes 5 0 R", "", "/Off"},
      {"/Off 5 0 R /Yes 5 0 R", "Off", "/Off"},  {"/Off 5 0 R /Oui 5 0 R", "Oui", "/Oui"},
      {"/Off 5 0 R /Oui 5 0 R", "Yes", "/Oui"},  {"/Off 5 0 R", "Yes", "/Off"},
  };
  for (const Case& c : cases) {
    pdf::Document doc = check_box(c.states);
    // The result is 1 even for values that leave the box at /Off, so it counts the widgets
    // handled, not those whose state changed.
    EXPECT_EQ(set_button_values(doc, {{"agree", c.value}}), 1u) << c.value;
    EXPECT_EQ(name_of(doc, 4, "AS"), c.as) << c.states << " " << c.value;
    EXPECT_EQ(name_of(doc, 4, "V"), c.as) << "a merged field keeps (and updates) its own V";
  }
}

// The normal appearance lists only Off here, so the name On can come only from the D dictionary
// added below.
TEST(SetButtonValues, OnStatesComeFromTheDownAppearanceWhenNormalHasNone) {
  pdf::Document doc = check_box("/Off 5 0 R", " /AS /Off");
  doc.objects.get_mut({4, 0})->as_dict_mut()->get_mut("AP")->as_dict_mut()->set("D", pdf::Dictionary());
  // This is a reference into the document's own storage, so the two states set through it are what
  // set_button_values sees.
  auto& down = *doc.objects.get_mut({4, 0})->as_dict_mut()->get_mut("AP")->as_dict_mut()->get_mut("D")->as_dict_mut();
  down.set("Off", pdf::Object(pdf::ObjectRef{5, 0}));
  down.set("On", pdf::Object(pdf::ObjectRef{5, 0}));
  set_button_values(doc, {{"agree", "true"}});
  EXPECT_EQ(name_of(doc, 4, "AS"), "/On");
}

// A field, object 4, with three widgets whose on states are A, B and C. A starts switched on, and
// its widget also carries a V of its own, which the tests expect to be removed.
pdf::Document radio_group(int flags = 49152) {
  return fixture::load(fixture::form_page(
      "/Fields [4 0 R]", "5 0 R 6 0 R 7 0 R",
      {{4, "<< /FT /Btn /Ff " + std::to_string(flags) + " /T (r1) /V /A /Kids [5 0 R 6 0 R 7 0 R] >>"},
       {5, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /A /V /A /AP << /N << /A 8 0 R /Off 8 0 R >> >> >>"},
       {6, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /Off /AP << /N << /B 8 0 R /Off 8 0 R >> >> >>"},
       {7, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /Off /AP << /N << /C 8 0 R /Off 8 0 R >> >> >>"},
       {8, "<< /Length ? >>\nstream\n\nendstream"}}));
}

// Unlike a single check box, a group takes no general word for on: "Yes" matches none of A, B and
// C, so all three buttons and the field go to /Off.
TEST(SetButtonValues, RadioGroupsTurnOnTheNamedButtonOnly) {
  struct Case {
    const char* value;
    std::vector<std::string> states;
    std::string field;
  };
  for (const Case& c : std::vector<Case>{{"B", {"/Off", "/B", "/Off"}, "/B"},
                                         {"Yes", {"/Off", "/Off", "/Off"}, "/Off"},
                                         {"C", {"/Off", "/Off", "/C"}, "/C"}}) {
    pdf::Document doc = radio_group();
    // The three widgets all count, including those that are switched off.
    EXPECT_EQ(set_button_values(doc, {{"r1", c.value}}), 3u);
    EXPECT_EQ((std::vector<std::string>{name_of(doc, 5, "AS"), name_of(doc, 6, "AS"), name_of(doc, 7, "AS")}), c.states)
        << c.value;
    EXPECT_EQ(name_of(doc, 4, "V"), c.field) << c.value;
    EXPECT_EQ(name_of(doc, 5, "V"), "(none)") << "kids keep no V of their own";
  }
}

// The same group with another flag value is treated as push buttons: the count is 0 and the first
// widget keeps /A. Unknown field names are skipped without an error, and an empty list of values
// does nothing.
TEST(SetButtonValues, PushButtonsAndUnknownNamesAreLeftAlone) {
  pdf::Document doc = radio_group(65536);
  EXPECT_EQ(set_button_values(doc, {{"r1", "B"}, {"nobody", "x"}}), 0u);
  EXPECT_EQ(name_of(doc, 5, "AS"), "/A");
  EXPECT_EQ(set_button_values(doc, {}), 0u);
}

// Both widgets use the same on state, so one value turns on the two together. The count is 2, for
// the widgets, while the value is stored once, on the parent field.
TEST(SetButtonValues, TwoWidgetsOfOneCheckBoxBothTurnOn) {
  pdf::Document doc = fixture::load(fixture::form_page(
      "/Fields [4 0 R]", "5 0 R 6 0 R",
      {{4, "<< /FT /Btn /T (c) /V /Off /Kids [5 0 R 6 0 R] >>"},
       {5, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /Off /AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>"},
       {6, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /Off /AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>"},
       {7, "<< /Length ? >>\nstream\n\nendstream"}}));
  EXPECT_EQ(set_button_values(doc, {{"c", "on"}}), 2u);
  EXPECT_EQ(name_of(doc, 5, "AS"), "/Yes");
  EXPECT_EQ(name_of(doc, 6, "AS"), "/Yes");
  EXPECT_EQ(name_of(doc, 4, "V"), "/Yes");
}

// The count is of entries, not objects: V on object 4, then AS and V on object 5. Object 5 has no
// FT of its own, yet its V is converted as well.
TEST(NormalizeButtonStates, TurnsSlashStringsIntoNames) {
  pdf::Document doc = fixture::load(
      fixture::form_page("/Fields [4 0 R 6 0 R]", "5 0 R",
                         {{4, "<< /FT /Btn /T (r) /V (/Off) /Kids [5 0 R] >>"},
                          {5, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS (/Yes) /V (/Yes) >>"},
                          {6, "<< /FT /Tx /T (t) /V (/Yes) >>"},      // neither a button nor an AS: untouched
                          {7, "<< /FT /Btn /AS (Yes) /V (/) >>"}}));  // no slash, or the slash alone: untouched
  EXPECT_EQ(normalize_button_states(doc), 3u);
  EXPECT_EQ(name_of(doc, 4, "V"), "/Off");
  EXPECT_EQ(name_of(doc, 5, "AS"), "/Yes");
  EXPECT_EQ(name_of(doc, 5, "V"), "/Yes");
  EXPECT_EQ(name_of(doc, 6, "V"), "(/Yes)");
  EXPECT_EQ(name_of(doc, 7, "AS"), "(Yes)");
  EXPECT_EQ(name_of(doc, 7, "V"), "(/)");
}

// Each field covers a different case. "country" has pairs of export value and shown text and a
// selection index, "other" has plain options and a stale index, "combo" mixes both forms of
// option, and "text" is no choice field at all.
pdf::Document choices() {
  return fixture::load(fixture::form_page(
      "/Fields [4 0 R 5 0 R 6 0 R 7 0 R]", "4 0 R 5 0 R 6 0 R 7 0 R",
      {{4, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (country) /Opt [[(fr) (France)] [(de) (Germany)]] /I [0] >>"},
       {5, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 393216 /T (other) /Opt [(a) (b)] /I [1] >>"},
       {6, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /Opt [(x) [(\\374) (U)]] >>"},
       {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (text) >>"}}));
}

// A value may be given as the shown text or as the export value, and V receives the export value:
// "Germany" and "de" both store "de". "other" accepts a text that is not among its options, where
// "country" would fail.
TEST(SetChoiceValues, StoresTheExportValueAndTheListIndex) {
  struct Case {
    const char* name;
    const char* value;
    std::string v;  // the text V holds, as a text string
    std::optional<std::int64_t> index;
  };
  for (const Case& c : std::vector<Case>{{"country", "Germany", "de", 1},
                                         {"country", "de", "de", 1},
                                         {"other", "Other", "Other", std::nullopt},
                                         {"combo", "U", "\xC3\xBC", std::nullopt},
                                         {"combo", "x", "x", std::nullopt}}) {
    pdf::Document doc = choices();
    ASSERT_TRUE(set_choice_values(doc, {{c.name, c.value}})) << c.value;
    const std::uint32_t number = std::string(c.name) == "country" ? 4 : std::string(c.name) == "other" ? 5 : 6;
    const pdf::Dictionary& field = dict_at(doc, number);
    EXPECT_EQ(*field.get("V"), pdf::pdf_text_string(c.v)) << c.value;
    // Only "country" gets an index, counted from 0, so Germany is 1. For "other" this means that
    // the old I [1] must be removed, not left pointing at an option that is no longer chosen.
    if (c.index)
      EXPECT_EQ(*field.get("I"), (pdf::Object(pdf::Array{pdf::Object(*c.index)}))) << c.value;
    else
      EXPECT_EQ(field.get("I"), nullptr) << c.value;
  }
}

// In the last two rows "Germany" is valid by itself, so the test fails if values are written
// before all of them have been checked.
TEST(SetChoiceValues, WritesNothingWhenOneValueFails) {
  struct Case {
    FieldValues values;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{{"country", "Italy"}}, "\"Italy\" is not one of the options of \"country\""},
           {{{"country", "Germany"}, {"text", "x"}}, "\"text\" is not a combo box or list box in this document"},
           {{{"country", "Germany"}, {"nobody", "x"}}, "\"nobody\" is not a combo box or list box in this document"}}) {
    pdf::Document doc = choices();
    auto set = set_choice_values(doc, c.values);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(), c.message);
    EXPECT_EQ(dict_at(doc, 4).get("V"), nullptr);
    // A successful write would have made this [1]; [0] is the index from the fixture.
    EXPECT_EQ(*dict_at(doc, 4).get("I"), (pdf::Object(pdf::Array{pdf::Object(0)})));
  }
}

// The empty array is not an option, so "b", third in Opt, must get index 1 and not 2.
TEST(SetChoiceValues, TheIndexCountsOnlyRealOptions) {
  pdf::Document doc = fixture::load(fixture::form_page(
      "/Fields [4 0 R]", "4 0 R", {{4, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (l) /Opt [(a) [] (b)] >>"}}));
  ASSERT_TRUE(set_choice_values(doc, {{"l", "b"}}));
  EXPECT_EQ(*dict_at(doc, 4).get("I"), (pdf::Object(pdf::Array{pdf::Object(1)})));
}

// The value belongs on the field, so the differing V entries of both kids must go. A field that is
// its own widget, like object 7, keeps V in place. The result counts fields, hence 2 although
// three widgets are involved, and the unknown name is skipped where set_choice_values would return
// an error.
TEST(SetTextFieldValues, PutsTheValueOnTheFieldAndTakesItOffItsKids) {
  pdf::Document doc =
      fixture::load(fixture::form_page("/Fields [4 0 R 7 0 R]", "5 0 R 6 0 R 7 0 R",
                                       {{4, "<< /FT /Tx /T (twice) /V (old) /Kids [5 0 R 6 0 R] >>"},
                                        {5, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /V (new) >>"},
                                        {6, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /V (new) >>"},
                                        {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (alone) /V (x) >>"}}));
  // The literal is split before the "e" because a hex escape takes every hex digit that follows;
  // unsplit, the last escape would swallow the letter.
  EXPECT_EQ(set_text_field_values(doc, {{"twice",
                                         "Gr\xC3\xBC\xC3\x9F"
                                         "e"},
                                        {"alone", "y"},
                                        {"nobody", "z"}}),
            2u);
  EXPECT_EQ(*dict_at(doc, 4).get("V"), pdf::pdf_text_string("Gr\xC3\xBC\xC3\x9F"
                                                            "e"));
  EXPECT_EQ(dict_at(doc, 5).get("V"), nullptr);
  EXPECT_EQ(dict_at(doc, 6).get("V"), nullptr);
  EXPECT_EQ(name_of(doc, 7, "V"), "(y)");
}

}  // namespace
}  // namespace vellum::forms
