// A field's style: reading DA text, font families, the DA writers, and finding a field's widget.
#include <gtest/gtest.h>

#include <cmath>

#include "forms_fixture.hpp"
#include "vellum/forms/forms.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;

// The da text is pasted between the parentheses of a PDF string, so parentheses inside it must
// balance, as they do in "(x)".
struct DaCase {
  const char* da;
  FieldFont font;
  float size;
  Color color;
};

TEST(DefaultAppearance, ReadsTheDaGrammar) {
  // Operators are read in order and later ones replace earlier ones. A negative or non-numeric
  // size becomes 0. CMYK is converted to RGB: 1 0 0 0 k removes all red and gives {0, 1, 1}. A
  // parse failure discards the whole text, so the 12 before the stray bracket is lost too and
  // every value falls back to its default.
  const std::vector<DaCase> cases = {
      {"/Helv 12 Tf 0 0 1 rg", FieldFont::Helvetica, 12, {0, 0, 1}},
      {"0 g /TiRo 9 Tf", FieldFont::Times, 9, {0, 0, 0}},
      {"/Cour -3 Tf", FieldFont::Courier, 0, {0, 0, 0}},
      {"/Helv (x) Tf", FieldFont::Helvetica, 0, {0, 0, 0}},
      {"/F1 10 Tf 1 0 0 rg 0 g", FieldFont::Helvetica, 10, {0, 0, 0}},  // the last colour wins
      {"/F1 10 Tf 0.5 G", FieldFont::Helvetica, 10, {0, 0, 0}},         // stroke colours do not count
      {"1 0 0 0 k", FieldFont::Helvetica, 0, {0, 1, 1}},
      {"1 0 g", FieldFont::Helvetica, 0, {0, 0, 0}},  // g needs one operand
      {"0 0 1 rg", FieldFont::Helvetica, 0, {0, 0, 1}},
      {"/Helv 12 Tf ] 1 0 0 rg", FieldFont::Helvetica, 0, {0, 0, 0}},  // the parser refuses it
      {"/TiRo 8 Tf /Cour 11 Tf", FieldFont::Courier, 11, {0, 0, 0}},   // the last Tf wins
      {"/Helv 7.5 Tf 0.25 g", FieldFont::Helvetica, 7.5f, {0.25f, 0.25f, 0.25f}},
  };
  for (const DaCase& c : cases) {
    // Each DA goes through a real document, with object 4 as the page's one widget, so string
    // parsing and the lookup of the DA are exercised along with the grammar.
    const pdf::Document doc =
        fixture::load(fixture::form_page("", "4 0 R", {{4, "<< /Subtype /Widget /DA (" + std::string(c.da) + ") >>"}}));
    const FieldStyle style = default_appearance(doc, dict_at(doc, 4));
    EXPECT_EQ(style.font, c.font) << c.da;
    EXPECT_EQ(style.font_size, c.size) << c.da;
    EXPECT_EQ(style.color, c.color) << c.da;
  }
}

// parse_da returns the raw pieces, whereas default_appearance maps them to a font family and an
// RGB colour. The CMYK operation therefore has to come back with its four operands unchanged.
TEST(ParseDa, KeepsTheResourceNameAndTheColourOperation) {
  const ParsedDa parsed = parse_da("/F1 10 Tf 1 0 0 0 k");
  EXPECT_EQ(parsed.font, "F1");
  EXPECT_EQ(parsed.size, 10);
  EXPECT_EQ(fixture::ops_text(std::vector{parsed.color_op}), "1 0 0 0 k");
  // Empty text still yields a usable result: a font name, size 0 and a black fill operation, so
  // callers need not handle a missing part.
  const ParsedDa none = parse_da("");
  EXPECT_EQ(none.font, "Helv");
  EXPECT_EQ(none.size, 0);
  EXPECT_EQ(fixture::ops_text(std::vector{none.color_op}), "0 g");
}

// The DA is looked up on the widget, then its parents, then the AcroForm. The font family comes
// from the BaseFont of the DR entry the DA names, or from the resource name itself when there is
// no such entry.
TEST(DefaultAppearance, FindsTheDaAndTheFontWhereTheyLive) {
  struct Case {
    const char* what;
    std::string acroform;
    std::string widget;
    FieldFont font;
    float size;
  };
  // The DA given as a name does not fall through to the AcroForm: the size expected is 0, not the
  // 7 found there. In the case with references every step is indirect: DR is object 6, its Font
  // dictionary 7, F2 is 8, and the BaseFont Georgia makes it Times.
  const std::vector<Case> cases = {
      {"the AcroForm's DA", "/DA (/TiRo 7 Tf 0 g)", "<< /Subtype /Widget >>", FieldFont::Times, 7},
      {"a parent's DA before the AcroForm's", "/DA (/TiRo 7 Tf 0 g)", "<< /Subtype /Widget /Parent 5 0 R >>",
       FieldFont::Courier, 8},
      {"a DA name stands for the default", "/DA (/TiRo 7 Tf 0 g)", "<< /Subtype /Widget /DA /Helv >>",
       FieldFont::Helvetica, 0},
      {"a DR font's BaseFont decides", "/DR << /Font << /F1 << /BaseFont /Courier-Bold >> >> >>",
       "<< /Subtype /Widget /DA (/F1 9 Tf 0 g) >>", FieldFont::Courier, 9},
      {"no DR entry: the resource name", "/DR << /Font << >> >>", "<< /Subtype /Widget /DA (/F1 9 Tf 0 g) >>",
       FieldFont::Helvetica, 9},
      {"DR through references", "/DR 6 0 R", "<< /Subtype /Widget /DA (/F2 9 Tf 0 g) >>", FieldFont::Times, 9},
      {"nothing anywhere", "", "<< /Subtype /Widget >>", FieldFont::Helvetica, 0},
  };
  for (const Case& c : cases) {
    // Objects 5 to 8 are present in every case but matter only when something refers to them.
    // Object 5, for example, supplies its Courier DA only to the widget that names it as Parent.
    const pdf::Document doc = fixture::load(fixture::form_page(c.acroform, "4 0 R",
                                                               {{4, c.widget},
                                                                {5, "<< /DA (/Cour 8 Tf 0 g) >>"},
                                                                {6, "<< /Font 7 0 R >>"},
                                                                {7, "<< /F2 8 0 R >>"},
                                                                {8, "<< /Type /Font /BaseFont /Georgia >>"}}));
    const FieldStyle style = default_appearance(doc, dict_at(doc, 4));
    EXPECT_EQ(style.font, c.font) << c.what;
    EXPECT_EQ(style.font_size, c.size) << c.what;
  }
}

TEST(DefaultAppearance, TheMarkComesFromTheWidgetsOwnCaption) {
  // The mk text is placed directly after the MK key, so "(no dictionary)" is a string where a
  // dictionary belongs.
  struct Case {
    const char* mk;
    CheckStyle style;
  };
  // Only a caption string of exactly one known character selects another mark. Two characters, a
  // name instead of a string, or an MK of the wrong type all end as Check.
  for (const Case& c : std::vector<Case>{{"<< /CA (8) >>", CheckStyle::Cross},
                                         {"<< /CA (l) >>", CheckStyle::Circle},
                                         {"<< /CA (n) >>", CheckStyle::Square},
                                         {"<< /CA (4) >>", CheckStyle::Check},
                                         {"<< /CA (88) >>", CheckStyle::Check},
                                         {"<< /CA /n >>", CheckStyle::Check},
                                         {"(no dictionary)", CheckStyle::Check}}) {
    const pdf::Document doc =
        fixture::load(fixture::form_page("", "4 0 R", {{4, std::string("<< /Subtype /Widget /MK ") + c.mk + " >>"}}));
    EXPECT_EQ(default_appearance(doc, dict_at(doc, 4)).check_style, c.style) << c.mk;
  }
}

// The same function has to handle real font names and the short resource names the DA writer uses:
// Helv, TiRo and Cour.
TEST(FontFamilyOf, GuessesFromTheName) {
  struct Case {
    const char* name;
    FieldFont font;
  };
  // The mixed names fix the precedence. "Courier Serif" is Courier although it contains "Serif",
  // and "PT Sans Serif" is Helvetica because "Sans" outweighs "Serif". Case does not matter, and
  // an unknown or empty name is Helvetica.
  for (const Case& c : std::vector<Case>{{"Arial", FieldFont::Helvetica},
                                         {"NotoSans-Regular", FieldFont::Helvetica},
                                         {"TimesNewRomanPSMT", FieldFont::Times},
                                         {"Georgia", FieldFont::Times},
                                         {"Bookman", FieldFont::Times},
                                         {"PT Sans Serif", FieldFont::Helvetica},
                                         {"Consolas", FieldFont::Courier},
                                         {"Menlo", FieldFont::Courier},
                                         {"COURIER", FieldFont::Courier},
                                         {"Courier Serif", FieldFont::Courier},
                                         {"TiRo", FieldFont::Times},
                                         {"Cour", FieldFont::Courier},
                                         {"Helv", FieldFont::Helvetica},
                                         {"", FieldFont::Helvetica}}) {
    EXPECT_EQ(font_family_of(c.name), c.font) << c.name;
  }
}

TEST(DaWriters, WriteThreeDecimalsTrimmed) {
  struct Case {
    float value;
    const char* text;
  };
  // Small negative values must not leave "-0" behind. The float nearest 2.0005 lies slightly below
  // it, so it rounds down to 2.000 and is trimmed to "2". 0.0625 is exact in binary, a true tie,
  // and goes to the even digit: 0.062.
  for (const Case& c : std::vector<Case>{{12, "12"},
                                         {0.5f, "0.5"},
                                         {0.95f, "0.95"},
                                         {1.0f / 3, "0.333"},
                                         {100, "100"},
                                         {-0.0001f, "0"},
                                         {-0.0f, "0"},
                                         {2.0005f, "2"},
                                         {0.0625f, "0.062"}}) {
    EXPECT_EQ(format_pdf_number(c.value), c.text) << c.value;
  }
  // Three equal channels are written as one grey operand, anything else as rgb. Both forms set the
  // fill colour, the one default_appearance reads back.
  EXPECT_EQ(format_color_ops({0.2f, 0.2f, 0.2f}), "0.2 g");
  EXPECT_EQ(format_color_ops({1, 0, 0}), "1 0 0 rg");
  EXPECT_EQ(format_da(FieldStyle{}), "/Helv 0 Tf 0 g");
  EXPECT_EQ(format_da({12, {1, 0, 0}, CheckStyle::Check, FieldFont::Times}), "/TiRo 12 Tf 1 0 0 rg");
  // A negative size and NaN are both written as 0, so a bad number never reaches the DA text.
  EXPECT_EQ(format_da({-4, {0, 0, 0}, CheckStyle::Check, FieldFont::Courier}), "/Cour 0 Tf 0 g");
  EXPECT_EQ(format_da({std::nanf(""), {0, 0, 0}, CheckStyle::Check, FieldFont::Courier}), "/Cour 0 Tf 0 g");
}

TEST(WidgetRect, NormalisesFourNumbers) {
  // Object 4 lists its corners in reverse, and the result must have the smaller coordinates first.
  // Object 7 holds a reference: widget_rect receives only the dictionary and has no document to
  // resolve it with.
  const pdf::Document doc = fixture::load(fixture::form_page("", "",
                                                             {{4, "<< /Rect [300 130 100 100] >>"},
                                                              {5, "<< /Rect [1 2 /x 3 4] >>"},
                                                              {6, "<< /Rect [1 2 3] >>"},
                                                              {7, "<< /Rect 8 0 R >>"},
                                                              {8, "[0 0 1 1]"}}));
  EXPECT_EQ(widget_rect(dict_at(doc, 4)), (util::Rect{100, 100, 300, 130}));
  EXPECT_EQ(widget_rect(dict_at(doc, 5)), (util::Rect{1, 2, 3, 4}));  // other elements are skipped
  EXPECT_EQ(widget_rect(dict_at(doc, 6)), std::nullopt);
  EXPECT_EQ(widget_rect(dict_at(doc, 7)), std::nullopt);  // not followed
}

// The name sits on the parent field 4 and the widgets get it through Parent. Link 7 is a decoy: it
// carries the same name, has the same Rect as widget 6 and comes first in the default Annots.
// Object 8 is a widget without a Rect and is on the page only if the caller lists it.
doc::DocModel two_widgets(const std::string& annots = "7 0 R 5 0 R 6 0 R") {
  return fixture::load_model(
      fixture::form_page("/Fields [4 0 R]", annots,
                         {{4, "<< /FT /Tx /T (name) /Kids [5 0 R 6 0 R] >>"},
                          {5, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [100 100 200 120] >>"},
                          {6, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [100 50 200 70] >>"},
                          {7, "<< /Type /Annot /Subtype /Link /T (name) /Rect [100 50 200 70] >>"},
                          {8, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R >>"}}));
}

TEST(FindFieldWidget, TakesTheNearestWidgetOfThatName) {
  const doc::DocModel model = two_widgets();
  struct Case {
    std::optional<util::Rect> rect;
    std::uint32_t widget;
  };
  // Without a rectangle the first matching widget in Annots is taken. The last rectangle spans 75
  // to 95, which is 5 above widget 6 (top 70) and 5 below widget 5 (bottom 100), so the order in
  // Annots settles it.
  for (const Case& c : std::vector<Case>{{std::nullopt, 5},
                                         {util::Rect{100, 52, 200, 70}, 6},
                                         {util::Rect{100, 100, 200, 120}, 5},
                                         {util::Rect{100, 75, 200, 95}, 5}}) {  // equally far: the first in Annots
    auto found = find_field_widget(model, 0, "name", c.rect);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->number, c.widget);
  }
  // A widget without a Rect counts as distance 0.
  EXPECT_EQ(find_field_widget(two_widgets("5 0 R 8 0 R 6 0 R"), 0, "name", util::Rect{100, 50, 200, 70})->number, 8u);
}

TEST(FindFieldWidget, AnswersTheUsersErrors) {
  const doc::DocModel model = two_widgets();
  auto missing = find_field_widget(model, 0, "Name", std::nullopt);  // names compare byte for byte
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "there is no field \"Name\" on this page");
  // The fixture has a single page, so index 1 is the first invalid one. The document layer's error
  // is passed on as kind Doc with its own wording.
  auto page = forms_field_style(model, 1, "name", std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, FormError::Kind::Doc);
  EXPECT_EQ(page.error().message(), "page index 1 out of range (document has 1 pages)");
  // No DA or MK exists anywhere in this document, so a field that is found still answers with the
  // default style and not with an error.
  auto style = forms_field_style(model, 0, "name", std::nullopt);
  ASSERT_TRUE(style);
  EXPECT_EQ(*style, FieldStyle{});
}

TEST(FormError, Messages) {
  EXPECT_EQ(FormError::empty_name().message(), "field name must not be empty");
  EXPECT_EQ(FormError::not_a_choice("f").message(), "\"f\" is not a combo box or list box in this document");
  EXPECT_EQ(FormError::not_an_option("Italy", "country").message(),
            "\"Italy\" is not one of the options of \"country\"");
  EXPECT_EQ(FormError::no_such_field("x").message(), "there is no field \"x\" on this page");
  // A wrapped document error keeps its message unchanged, without any prefix.
  EXPECT_EQ(FormError::from_doc(doc::DocError::no_pages()).message(), doc::DocError::no_pages().message());
}

}  // namespace
}  // namespace vellum::forms
