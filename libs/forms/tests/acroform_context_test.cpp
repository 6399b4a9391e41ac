// The AcroForm's defaults, NeedAppearances, and the standard fonts shared within a run.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;

// Each row gives a small document and what read_acroform_context must report for it. The id names
// the object that holds the form: the form's own object, the catalog when the form is written
// inside it, or 0 when there is none.
TEST(AcroFormContext, ReadsTheDefaultsWhereverTheFormLives) {
  struct Case {
    const char* what;
    std::vector<ts::NumberedObject> objects;
    AcroFormLocation location;
    std::uint32_t id;
    std::optional<std::string> da;
    std::optional<std::int64_t> q;
  };
  // The rows also fix the types accepted: DA is followed through a reference but must be a string,
  // and Q must be an integer, so 2.0 counts as absent although it is a whole number. In the last
  // row the location stays Indirect with id 4 although object 4 is an array; only the defaults are
  // empty.
  const std::vector<Case> cases = {
      {"in its own object",
       {{1, "<< /Type /Catalog /AcroForm 4 0 R >>"}, {4, "<< /DA (/Helv 0 Tf 0 g) /Q 1 >>"}},
       AcroFormLocation::Indirect,
       4,
       "/Helv 0 Tf 0 g",
       1},
      {"inside the catalog",
       {{1, "<< /Type /Catalog /AcroForm << /DA 5 0 R /Q 2.0 >> >>"}, {5, "(/Cour 9 Tf)"}},
       AcroFormLocation::InCatalog,
       1,
       "/Cour 9 Tf",
       std::nullopt},
      {"a DA name and a real Q are absent",
       {{1, "<< /Type /Catalog /AcroForm << /DA /Helv /Q 1.0 >> >>"}},
       AcroFormLocation::InCatalog,
       1,
       std::nullopt,
       std::nullopt},
      {"none", {{1, "<< /Type /Catalog >>"}}, AcroFormLocation::Absent, 0, std::nullopt, std::nullopt},
      {"an AcroForm reference to no dictionary",
       {{1, "<< /Type /Catalog /AcroForm 4 0 R >>"}, {4, "[1 2]"}},
       AcroFormLocation::Indirect,
       4,
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const pdf::Document doc = fixture::load(c.objects);
    const AcroFormContext context = read_acroform_context(doc);
    EXPECT_EQ(context.location, c.location) << c.what;
    EXPECT_EQ(context.id.number, c.id) << c.what;
    EXPECT_EQ(context.da, c.da) << c.what;
    EXPECT_EQ(context.q, c.q) << c.what;
  }
}

// The Font dictionary is itself a reference and has to be followed to find Helv, but the entry
// inside it must stay the reference 5 0 R and not turn into the font dictionary.
TEST(AcroFormContext, CopiesTheDrFontsAsStored) {
  const pdf::Document doc = fixture::load({{1, "<< /Type /Catalog /AcroForm << /DR << /Font 4 0 R >> >> >>"},
                                           {4, "<< /Helv 5 0 R >>"},
                                           {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  const AcroFormContext context = read_acroform_context(doc);
  ASSERT_NE(context.dr_fonts.get("Helv"), nullptr);
  EXPECT_EQ(context.dr_fonts.get("Helv")->as_reference(), (pdf::ObjectRef{5, 0}));
}

// The flag must land in the dictionary that holds the form: inside object 1 for an inline form, in
// object 4 for a form of its own.
TEST(MarkNeedAppearances, SetsItWhereTheFormIs) {
  pdf::Document inline_form = fixture::load({{1, "<< /Type /Catalog /AcroForm << /Fields [] >> >>"}});
  mark_need_appearances(read_acroform_context(inline_form), inline_form);
  EXPECT_EQ(*dict_at(inline_form, 1).get("AcroForm")->as_dict()->get("NeedAppearances"), pdf::Object(true));

  pdf::Document own = fixture::load({{1, "<< /Type /Catalog /AcroForm 4 0 R >>"}, {4, "<< /Fields [] >>"}});
  mark_need_appearances(read_acroform_context(own), own);
  EXPECT_EQ(*dict_at(own, 4).get("NeedAppearances"), pdf::Object(true));

  pdf::Document none = fixture::load({{1, "<< /Type /Catalog >>"}});
  // Comparing the whole object table with a copy shows that a document without a form gains
  // neither a form nor any other object.
  const pdf::Document before = none;
  mark_need_appearances(read_acroform_context(none), none);
  EXPECT_EQ(none.objects, before.objects);
}

// An existing font is shared only if it has exactly the four expected entries, written as direct
// names. The other rows each break this in one way and must lead to a new font object.
TEST(StandardFontObject, ReusesOnlyExactStandardFonts) {
  struct Case {
    const char* what;
    const char* font;  // object 4
    bool reused;
  };
  for (const Case& c : std::vector<Case>{
           {"the four entries", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            true},
           {"a fifth entry",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 >>", false},
           {"BaseFont by reference", "<< /Type /Font /Subtype /Type1 /BaseFont 5 0 R /Encoding /WinAnsiEncoding >>",
            false},
           {"an Encoding dictionary", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << >> >>",
            false}}) {
    // Object 5 is there for the row whose BaseFont is a reference. It resolves to the right name,
    // yet the font is still not reused.
    pdf::Document doc = fixture::load({{1, "<< /Type /Catalog >>"}, {4, c.font}, {5, "/Helvetica"}});
    const std::size_t objects = doc.objects.size();
    // The cache is new for each row but shared by the two calls below, so the second call must
    // return what the first one found or made.
    StandardFontCache cache;
    const pdf::Object first = standard_font_object(cache, doc, StandardFont{"Helvetica"});
    const pdf::Object second = standard_font_object(cache, doc, StandardFont{"Helvetica"});
    EXPECT_EQ(first, second) << c.what << ": one font per run";
    EXPECT_EQ(first.as_reference() == pdf::ObjectRef({4, 0}), c.reused) << c.what;
    // The count is taken after both calls: a reused font adds nothing, and a made one adds a
    // single object, not two.
    EXPECT_EQ(doc.objects.size(), objects + (c.reused ? 0 : 1)) << c.what;
  }
}

// Object 4 has the same four entries that allow reuse for Helvetica, yet with ZapfDingbats a new
// object must be made.
TEST(StandardFontObject, MakesFontsOutsideTheTwelveAndPassesExistingOnesThrough) {
  pdf::Document doc =
      fixture::load({{1, "<< /Type /Catalog >>"},
                     {4, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding /WinAnsiEncoding >>"}});
  StandardFontCache cache;
  const pdf::Object made = standard_font_object(cache, doc, StandardFont{"ZapfDingbats"});
  ASSERT_TRUE(made.as_reference());
  EXPECT_NE(made.as_reference()->number, 4u);
  const pdf::Dictionary& font = dict_at(doc, made.as_reference()->number);
  // The comparison includes the order of the keys, so writing the same entries in another order
  // fails here.
  EXPECT_EQ(font.keys(), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
  EXPECT_TRUE(font.get("BaseFont")->is_name("ZapfDingbats"));
  // The document has no object 9, so this passes only if an existing font's entry is handed back
  // without its target being needed.
  const pdf::Object entry = pdf::Object(pdf::ObjectRef{9, 0});
  EXPECT_EQ(standard_font_object(cache, doc, ExistingFont{entry}), entry);
}

}  // namespace
}  // namespace vellum::forms
