// The field readers: full names up Parent (loops included), inherited entries, choice options,
// colour arrays.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;
using fixture::load;
using fixture::ops_text;

// Checks the readers that take a value out of a form dictionary: full name, inherited entry,
// choice options, colour operator and decoded text. The table cases load a small document whose
// object 4 is the dictionary under test, with further objects as its parents or referenced values.
// The text cases call decode_field_text on objects built in place.
struct NameCase {
  const char* what;
  std::vector<ts::NumberedObject> objects;  // the field or widget is object 4
  std::optional<std::string> name;
};

TEST(FieldFullName, JoinsThePartsFromTheTop) {
  // Parts are joined from the root down. In the first row the widget has no T and adds nothing, so
  // two parts make form.name; an empty T does add a part, so its separator stays, as in "p.". The
  // octal codes 215 and 216 are the curly double quotes in PDFDocEncoding.
  const std::vector<NameCase> cases = {
      {"widget below two named fields",
       {{4, "<< /Parent 5 0 R >>"}, {5, "<< /T (name) /Parent 6 0 R >>"}, {6, "<< /T (form) >>"}},
       "form.name"},
      {"an empty part keeps its separator", {{4, "<< /T () /Parent 5 0 R >>"}, {5, "<< /T (p) >>"}}, "p."},
      {"a T that is a name is an empty part", {{4, "<< /T /x /Parent 5 0 R >>"}, {5, "<< /T (p) >>"}}, "p."},
      {"UTF-16BE with its mark", {{4, "<< /T <FEFF00E90074> >>"}}, "\xC3\xA9t"},
      {"UTF-8 with its mark", {{4, "<< /T <EFBBBF6869> >>"}}, "hi"},
      {"UTF-16BE with an unpaired surrogate reads empty",
       {{4, "<< /T <FEFFD800> /Parent 5 0 R >>"}, {5, "<< /T (a) >>"}},
       "a."},
      {"PDFDocEncoding", {{4, "<< /T (\\215x\\216) >>"}}, "\xE2\x80\x9Cx\xE2\x80\x9D"},
      {"T through a reference", {{4, "<< /T 5 0 R >>"}, {5, "(ref)"}}, "ref"},
      {"a Parent that is a stream ends the walk",
       {{4, "<< /T (kid) /Parent 5 0 R >>"}, {5, "<< /T (top) /Length ? >>\nstream\nx\nendstream"}},
       "kid"},
      {"a Parent that dangles ends the walk", {{4, "<< /T (kid) /Parent 9 0 R >>"}}, "kid"},
      {"no T anywhere", {{4, "<< /Parent 5 0 R >>"}, {5, "<< /FT /Tx >>"}}, std::nullopt},
  };
  for (const NameCase& c : cases) {
    std::vector<ts::NumberedObject> objects = fixture::form_page("", "", c.objects);
    const pdf::Document doc = load(objects);
    EXPECT_EQ(field_full_name(doc, dict_at(doc, 4)), c.name) << c.what;
  }
}

TEST(FieldFullName, ALoopingChainGivesThirtyTwoParts) {
  const pdf::Document doc =
      load(fixture::form_page("", "", {{4, "<< /T (a) /Parent 5 0 R >>"}, {5, "<< /T (b) /Parent 4 0 R >>"}}));
  const std::optional<std::string> name = field_full_name(doc, dict_at(doc, 4));
  ASSERT_TRUE(name);
  std::string expected;
  // The walk stops after 32 levels. It alternates a, b and so on, so the 32nd level is b; read
  // from the root, the first part, i = 0, is therefore b and the last, i = 31, is a.
  for (int i = 0; i < 32; ++i) expected += std::string(i == 0 ? "" : ".") + (i % 2 == 0 ? "b" : "a");
  EXPECT_EQ(*name, expected);  // the walk starts at a: the root-first name ends with it
  EXPECT_TRUE(name->ends_with(".a"));
  // The same loop must also end when no level has the entry.
  EXPECT_EQ(inherited_field_entry(doc, dict_at(doc, 4), "FT"), nullptr);
}

TEST(InheritedFieldEntry, TakesTheNearestLevelAndItsNull) {
  pdf::Document doc = load(fixture::form_page("", "",
                                              {{4, "<< /Parent 5 0 R >>"},
                                               {5, "<< /FT /Tx /V (parent) /DA 6 0 R /Ff 7 0 R >>"},
                                               {6, "(/Helv 9 Tf)"},
                                               {7, "0"},
                                               {8, "3"}}));
  // Files hold neither a null entry nor an object that is a bare reference; edits may.
  doc.objects.get_mut({4, 0})->as_dict_mut()->set("V", pdf::Null{});
  *doc.objects.get_mut({7, 0}) = pdf::Object(pdf::ObjectRef{8, 0});
  const pdf::Dictionary& widget = dict_at(doc, 4);
  const pdf::Object* v = inherited_field_entry(doc, widget, "V");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->is_null());  // found on the widget: not looked for higher up
  EXPECT_TRUE(inherited_field_entry(doc, widget, "FT")->is_name("Tx"));
  EXPECT_EQ(inherited_field_entry(doc, widget, "DA")->as_string()->bytes, "/Helv 9 Tf");
  // One step only: a reference to a reference answers the second reference.
  EXPECT_EQ(inherited_field_entry(doc, widget, "Ff")->as_reference(), (pdf::ObjectRef{8, 0}));
  EXPECT_EQ(inherited_field_entry(doc, widget, "MaxLen"), nullptr);
}

TEST(ChoiceOptions, ReadsPairsAndSkipsEmptyElements) {
  struct Case {
    const char* opt;
    std::vector<FieldOption> options;
  };
  // A lone string serves as both export value and label. An empty array is skipped, but an element
  // of another type, here 1, keeps its place as an empty pair; what follows the second string of a
  // pair is ignored. An Opt that is not an array gives no options.
  const std::vector<Case> cases = {
      {"[(a) [(b) (B)] [] [(c)]]", {{"a", "a"}, {"b", "B"}, {"c", "c"}}},
      {"(single)", {}},
      {"[1 [(x) (X) (ignored)]]", {{"", ""}, {"x", "X"}}},
      {"[<FEFF00FC> [(de) (Germany)]]", {{"\xC3\xBC", "\xC3\xBC"}, {"de", "Germany"}}},
  };
  for (const Case& c : cases) {
    const pdf::Document doc = load(fixture::form_page("", "", {{4, std::string("<< /FT /Ch /Opt ") + c.opt + " >>"}}));
    EXPECT_EQ(choice_options(doc, dict_at(doc, 4)), c.options) << c.opt;
  }
}

TEST(ColorArrayOp, MakesTheOperatorOfItsComponentCount) {
  struct Case {
    const char* array;
    bool stroke;
    std::optional<std::string> op;
  };
  // One, three and four components pick g, rg and k, in capitals for stroking. Other counts, or a
  // component that is not a number, give no operator. Integers in the array come out as reals.
  const std::vector<Case> cases = {
      {"[0.5]", false, "0.5 g"},
      {"[1 0 0]", true, "1.0 0.0 0.0 RG"},
      {"[0 0 0 1]", false, "0.0 0.0 0.0 1.0 k"},
      {"[0 0 0 1]", true, "0.0 0.0 0.0 1.0 K"},
      {"[]", false, std::nullopt},
      {"[1 0]", false, std::nullopt},
      {"[1 (x) 0]", false, std::nullopt},
      {"(not an array)", false, std::nullopt},
      {"[1 2 3 4 5]", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const pdf::Document doc = load(fixture::form_page("", "", {{4, std::string("<< /BG ") + c.array + " >>"}}));
    std::optional<pdf::ContentOperation> op = color_array_op(doc, *dict_at(doc, 4).get("BG"), c.stroke);
    ASSERT_EQ(op.has_value(), c.op.has_value()) << c.array;
    // No operation is the expected result in such a row; the operand checks below need one.
    if (!op) continue;
    EXPECT_EQ(ops_text(std::vector{*op}), *c.op) << c.array;
    for (const pdf::Object& operand : op->operands)
      EXPECT_TRUE(operand.as_real()) << c.array << ": every operand a real";
  }
}

TEST(DecodeFieldText, OnlyStringsHaveText) {
  EXPECT_EQ(decode_field_text(pdf::Object::name("Yes")), "");
  EXPECT_EQ(decode_field_text(pdf::Object(3)), "");
  using namespace std::string_literals;
  // The literals need the s suffix because they hold zero bytes. Here FE FF FE FF 00 78 loses both
  // marks and leaves x.
  EXPECT_EQ(decode_field_text(pdf::Object::literal("\xFE\xFF\xFE\xFF\x00x"s)), "x");  // every leading mark goes
  // Past the first letter FE FF is an ordinary character, U+FEFF, and comes out as the UTF-8 bytes
  // EF BB BF.
  EXPECT_EQ(decode_field_text(pdf::Object::literal("\xFE\xFF\x00x\xFE\xFF\x00y"s)),
            "x\xEF\xBB\xBFy");  // one inside stays
}

}  // namespace
}  // namespace vellum::forms
