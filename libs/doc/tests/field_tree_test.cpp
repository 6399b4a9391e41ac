// The field-tree view: its walk, full names, names for new fields and the cut to kept widgets,
// on small forms and on trees that repeat, loop or run deeper than the bounds.

#include "vellum/doc/field_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "doc_fixtures.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/pdf/text_string.hpp"

namespace vellum::doc {
namespace {

using pdf::Object;
using test::load;
using test::load_numbered;

// Sorts its own copy, so that comparing nodes() does not depend on the order in which it lists
// them.
std::vector<ObjectRef> sorted(std::vector<ObjectRef> refs) {
  std::ranges::sort(refs);
  return refs;
}

// A form whose Fields lists 10, and 10, 11, ... each the only kid of the one before: `levels`
// fields in all, each named "f<n>" and pointing at its Parent.
DocModel field_chain(std::uint32_t levels) {
  // Fields points at object 10 before it exists. Setting the highest number to 9 makes the first
  // added field object 10, so field i becomes object 10 + i, which the Parent and Kids references
  // below count on.
  DocModel model = load_numbered({{1, "<< /Type /Catalog /AcroForm << /Fields [10 0 R] >> >>"}});
  model.document.max_object_number = 9;
  for (std::uint32_t i = 0; i < levels; ++i) {
    pdf::Dictionary field;
    field.set("T", pdf::pdf_text_string("f" + std::to_string(i)));
    // The top field gets no Parent and the last one no Kids, so the chain ends cleanly at both
    // ends.
    if (i > 0) field.set("Parent", Object(ObjectRef{10 + i - 1, 0}));
    if (i + 1 < levels) field.set("Kids", Object(pdf::Array{Object(ObjectRef{10 + i + 1, 0})}));
    doc_add_object(model, Object(std::move(field)));
  }
  return model;
}

TEST(FieldTree, WalksEachNodeOnce) {
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog /AcroForm 2 0 R >>"},
      {2, "<< /Fields 3 0 R >>"},
      {3, "[4 0 R 5 0 R 4 0 R 7]"},                   // a repeat and an entry that is no reference
      {4, "<< /T (a) /Kids [6 0 R 4 0 R 9 0 R] >>"},  // a kid that is the field itself, one missing
      {5, "<< /FT /Tx >>"},                           // no partial name
      {6, "<< /T (b) /Parent 4 0 R /Subtype /Widget >>"},
  });
  const FieldTree tree(model.document);
  // The top level is the list as written, repeats included; only the 7 is dropped, as it is no
  // reference.
  EXPECT_EQ(tree.top_level(), (std::vector<ObjectRef>{{4, 0}, {5, 0}, {4, 0}}));
  // Object 4 is met three times, twice in Fields and once in its own Kids, yet is listed once.
  // Object 9 does not exist and is left out.
  EXPECT_EQ(sorted(tree.nodes()), (std::vector<ObjectRef>{{4, 0}, {5, 0}, {6, 0}}));
  // The empty name comes from object 5, which has no T.
  EXPECT_EQ(tree.full_names(), (std::unordered_set<std::string>{"a", "a.b", ""}));

  // A form given directly reads the same; none gives no fields.
  EXPECT_EQ(FieldTree(model.document, model.document.find({2, 0})->as_dict()).top_level(), tree.top_level());
  EXPECT_TRUE(FieldTree(model.document, nullptr).nodes().empty());
}

// Each catalog breaks the way to the fields at another place: no AcroForm, one that dangles,
// Fields that is a dictionary, and a form that is an array.
TEST(FieldTree, NoFormOrFieldsOfAnotherKindHaveNoFields) {
  for (const char* catalog :
       {"<< /Type /Catalog >>", "<< /Type /Catalog /AcroForm 9 0 R >>",
        "<< /Type /Catalog /AcroForm << /Fields << >> >> >>", "<< /Type /Catalog /AcroForm [1 2] >>"}) {
    SCOPED_TRACE(catalog);
    DocModel model = load_numbered({{1, catalog}});
    const FieldTree tree(model.document);
    EXPECT_TRUE(tree.top_level().empty());
    EXPECT_TRUE(tree.nodes().empty());
    EXPECT_TRUE(tree.full_names().empty());
  }
  // Object 1 is a catalog with a form and a field, so only the unusable Root keeps the list empty.
  DocModel rootless = load_numbered({{1, "<< /Type /Catalog /AcroForm << /Fields [1 0 R] >> >>"}}, "/Root 7");
  EXPECT_TRUE(FieldTree(rootless.document).top_level().empty()) << "a Root that is no reference";
}

TEST(FieldTree, WalksAndNamesStopAtTheirBounds) {
  // Five levels more than the bound, so that both the walk down through Kids and the walk up
  // through Parent are cut short.
  DocModel model = field_chain(kMaxFieldLevels + 5);
  const FieldTree tree(model.document);
  const std::vector<ObjectRef> nodes = tree.nodes();
  EXPECT_EQ(nodes.size(), static_cast<std::size_t>(kMaxFieldLevels) + 1) << "Fields' own level and 64 below it";
  // Fields are numbered downwards along the chain, so the greatest reference is the deepest node
  // reached: object 74, named f64, after the 65 nodes f0 to f64.
  const ObjectRef deepest = std::ranges::max(nodes);
  const std::string name = field_full_name(model.document, deepest);
  // The name runs from f1 to f64, which is 64 parts and 63 dots, hence the one added to the count.
  EXPECT_EQ(std::ranges::count(name, '.') + 1, kMaxFieldLevels) << "the Parent walk names 64 nodes";
  EXPECT_TRUE(name.ends_with(".f" + std::to_string(kMaxFieldLevels))) << name;
  EXPECT_TRUE(name.starts_with("f1.")) << "the top one is cut off: " << name;

  DocModel shallow = field_chain(3);
  EXPECT_EQ(field_full_name(shallow.document, {12, 0}), "f0.f1.f2");
}

TEST(FieldTree, FullNamesEndOnLoopsAndSkipUnnamedNodes) {
  DocModel model = load(
      {"<< /Type /Catalog >>", "<< /T (a) /Parent 3 0 R >>", "<< /Parent 4 0 R >>", "<< /T (top) /Parent 2 0 R >>"});
  // 2 -> 3 (no T) -> 4 -> 2 again: each node once.
  EXPECT_EQ(field_full_name(model.document, {2, 0}), "top.a");
  // A missing object has the empty name, the same answer an unnamed field gives, so the result
  // does not tell the two apart.
  EXPECT_EQ(field_full_name(model.document, {9, 0}), "");
}

TEST(FieldTree, PartialNamesAndTheFieldOfAWidget) {
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog >>"},
      {2, "<< /T (parent) >>"},
      {3, "(not a dictionary)"},
      {4, "<< /T <FEFF00E9> >>"},
      {5, "<< /T 6 0 R >>"},
      {6, "(held elsewhere)"},
  });
  const pdf::Document& doc = model.document;
  // The bytes FE FF mark UTF-16 with the high byte first, and 00E9 is the one character after
  // them; the name comes back decoded.
  EXPECT_EQ(field_partial_name(*doc.find({4, 0})->as_dict()), "\u00E9");
  EXPECT_EQ(field_partial_name(*doc.find({5, 0})->as_dict()), std::nullopt) << "a T held by reference is none";
  EXPECT_EQ(field_partial_name(*doc.find({2, 0})->as_dict()), "parent");

  struct Case {
    const char* widget;
    ObjectRef field;
  };
  // A widget belongs to its parent only when it has no T of its own and Parent is a reference to a
  // dictionary. With its own T, or a Parent that is a string, missing, direct or absent, the
  // widget is its own field.
  for (const Case& c : {Case{"<< /T (own) /Parent 2 0 R >>", {20, 0}}, Case{"<< /Parent 2 0 R >>", {2, 0}},
                        Case{"<< /Parent 3 0 R >>", {20, 0}}, Case{"<< /Parent 9 0 R >>", {20, 0}},
                        Case{"<< /Parent << /T (direct) >> >>", {20, 0}}, Case{"<< >>", {20, 0}}}) {
    SCOPED_TRACE(c.widget);
    DocModel with_widget =
        load_numbered({{1, "<< /Type /Catalog >>"}, {2, "<< /T (parent) >>"}, {3, "(x)"}, {20, c.widget}});
    const pdf::Dictionary widget = test::dict_of(with_widget, {20, 0});
    EXPECT_EQ(field_of_widget(with_widget.document, {20, 0}, widget), c.field);
  }
}

TEST(FieldNames, NewNamesClashWithNoFullName) {
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog /AcroForm << /Fields [2 0 R 3 0 R 4 0 R] >> >>"},
      {2, "<< /T (x) >>"},
      {3, "<< /T (x_2) >>"},
      {4, "<< /T (g) /Kids [5 0 R] >>"},
      {5, "<< /T (y_2) /Parent 4 0 R >>"},
  });
  FieldNames names;
  names.take_all(FieldTree(model.document));
  // Both x and x_2 are taken by the form, so the first free number is 3.
  EXPECT_EQ(names.unique_partial_name("", "x"), "x_3");
  EXPECT_EQ(names.unique_partial_name("", "x"), "x_4") << "a name given out is taken";
  // The prefix carries its own dot. Field 5 has the full name g.y_2, so y_2 is refused under this
  // prefix.
  EXPECT_EQ(names.unique_partial_name("g.", "y"), "y_3");
  // Nothing is named h.y, yet the answer is y_2: the number is added even where the plain name is
  // free.
  EXPECT_EQ(names.unique_partial_name("h.", "y"), "y_2") << "only the full name must be free";
  // The result tells whether the name was still free, and taking it also reserves it for the calls
  // that follow.
  EXPECT_TRUE(names.take("z"));
  EXPECT_FALSE(names.take("z"));
  EXPECT_EQ(names.unique_partial_name("", "z"), "z_2");
}

TEST(FieldTree, CutKeepsTheFieldsOfKeptWidgets) {
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog /AcroForm << /Fields 2 0 R /CO [4 0 R 3 0 R 9 0 R 6 0 R] >> >>"},
      {2, "[3 0 R 4 0 R 5 0 R 6 0 R (junk) 3 0 R]"},
      {3, "<< /T (solo) /Subtype /Widget >>"},  // a field that is its own widget
      {4, "<< /T (pair) /Kids 7 0 R >>"},
      {5, "<< /T (gone) /Kids [11 0 R] >>"},
      {6, "<< /T (loop) /Kids [6 0 R] >>"},
      {7, "[8 0 R 10 0 R]"},
      {8, "<< /Subtype /Widget /Parent 4 0 R >>"},
      {10, "<< /Subtype /Widget /Parent 4 0 R >>"},
      {11, "<< /Subtype /Widget /Parent 5 0 R >>"},
  });
  // A copy from before the cut, to show which objects it leaves as they were.
  const DocModel before = model;
  // Object 3 is kept as a field that is its own widget, and 4 because its kid 8 is kept. Field 5
  // has only the dropped widget 11, and 6 only leads back to itself, so both go.
  keep_fields_with_widgets(model.document, {{3, 0}, {8, 0}});
  const pdf::Document& doc = model.document;
  // The string and the second mention of 3 are dropped as well, and the order of what remains is
  // unchanged.
  EXPECT_EQ(*doc.find({2, 0}), Object(pdf::Array{Object(ObjectRef{3, 0}), Object(ObjectRef{4, 0})}))
      << "the Fields object is cut in place";
  EXPECT_EQ(*test::dict_of(model, {4, 0}).get("Kids"), Object(pdf::Array{Object(ObjectRef{8, 0})}))
      << "a field keeps the kids that are kept, as a direct list";
  EXPECT_EQ(*doc.find({7, 0}), *before.document.find({7, 0})) << "the old Kids object is left alone";
  const pdf::Dictionary form = *test::dict_of(model, {1, 0}).get("AcroForm")->as_dict();
  EXPECT_EQ(form.get("Fields")->as_reference(), (ObjectRef{2, 0}));
  // CO keeps its own order, 4 before 3, and loses the missing 9 and the cut field 6.
  EXPECT_EQ(*form.get("CO"), Object(pdf::Array{Object(ObjectRef{4, 0}), Object(ObjectRef{3, 0})}));
  EXPECT_EQ(*doc.find({5, 0}), *before.document.find({5, 0})) << "a field that goes is not changed";

  DocModel formless = load_numbered({{1, "<< /Type /Catalog >>"}});
  keep_fields_with_widgets(formless.document, {{3, 0}});
  // Without a form the cut must change nothing and add nothing, so the objects equal those of a
  // fresh load.
  EXPECT_EQ(formless.document.objects, load_numbered({{1, "<< /Type /Catalog >>"}}).document.objects);
}

TEST(FieldTree, CutStopsAtItsDepth) {
  // The widget at the bottom of a chain sits in a list `levels - 1` levels below Fields.
  for (std::uint32_t levels : {static_cast<std::uint32_t>(kMaxFieldFilterDepth), kMaxFieldFilterDepth + 1u}) {
    SCOPED_TRACE(levels);
    DocModel model = field_chain(levels);
    // The last field in the chain has no Subtype; it counts as a widget here only because it is in
    // the kept set.
    const ObjectRef widget{10 + levels - 1, 0};
    keep_fields_with_widgets(model.document, {widget});
    const pdf::Dictionary catalog = test::dict_of(model, {1, 0});
    const pdf::Array* fields = catalog.get("AcroForm")->as_dict()->get("Fields")->as_array();
    ASSERT_TRUE(fields);
    // At the bound the widget is reached and the whole chain above it stays. One level deeper it
    // is not reached, so the top field goes too, and Fields is left as an empty array instead of
    // being removed.
    EXPECT_EQ(fields->size(), levels <= static_cast<std::uint32_t>(kMaxFieldFilterDepth) ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vellum::doc
