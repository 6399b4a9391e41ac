// The catalog and destination views: the entries the catalog leads to, what a stored destination
// holds, named destinations and the bound on names that name names.

#include "vellum/doc/destinations.hpp"

#include <gtest/gtest.h>

#include "doc_fixtures.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/limits.hpp"

namespace vellum::doc {
namespace {

using pdf::Object;
using test::load_numbered;

// Covers both ways an entry can be stored: AcroForm and Names are references that the view follows
// to their dictionaries, while Dests sits directly in the catalog.
TEST(Catalog, LeadsToItsEntries) {
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog /AcroForm 2 0 R /Dests << /d [3 0 R] >> /Names 4 0 R >>"},
      {2, "<< /Fields [] >>"},
      {3, "<< /Type /Page >>"},
      {4, "<< /Dests 5 0 R /JavaScript << /Names [] >> >>"},
  });
  const Catalog catalog(model.document);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog.dict(), model.document.find({1, 0})->as_dict());
  EXPECT_EQ(catalog.acroform(), model.document.find({2, 0})->as_dict());
  ASSERT_TRUE(catalog.dests());
  EXPECT_TRUE(catalog.dests()->contains("d"));
  EXPECT_EQ(*catalog.name_tree_root("Dests"), Object(ObjectRef{5, 0})) << "as stored, for the tree to follow";
  // This root is a direct dictionary in Names, so the returned object is the dictionary itself,
  // unlike the reference given for Dests.
  EXPECT_TRUE(catalog.name_tree_root("JavaScript")->as_dict());
  EXPECT_EQ(catalog.name_tree_root("EmbeddedFiles"), nullptr);

  // The pointer leads into the document, so an entry set through it must show when object 1 is
  // read again.
  catalog_mut(model.document)->set("Mark", Object(true));
  EXPECT_TRUE(test::dict_of(model, {1, 0}).contains("Mark"));

  // Each trailer fails for its own reason: 9 names no object, a bare 2 is no reference, the third
  // has no Root, and 3 is an array. Object 1 is a proper catalog in all four, so the view must go
  // by Root alone.
  for (const char* trailer : {"/Root 9 0 R", "/Root 2", "/Info 1 0 R", "/Root 3 0 R /X 1 0 R"}) {
    SCOPED_TRACE(trailer);
    DocModel bad = load_numbered({{1, "<< /Type /Catalog /AcroForm << >> >>"}, {3, "[1 2]"}}, trailer);
    const Catalog none(bad.document);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.acroform(), nullptr);
    EXPECT_EQ(none.dests(), nullptr);
    EXPECT_EQ(none.name_tree_root("Dests"), nullptr);
    EXPECT_EQ(catalog_mut(bad.document), nullptr);
  }
}

TEST(Destinations, StoredTargetsAndTheirPages) {
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog >>"},
      {3, "<< /Type /Page >>"},
      {4, "[3 0 R /Fit]"},
      {5, "<< /D 4 0 R >>"},
  });
  const pdf::Document& doc = model.document;
  struct Case {
    const char* name;
    Object value;
    std::optional<ObjectRef> page;
  };
  // The longest path is "a dictionary's D": 5 0 R leads to a dictionary, its D to array 4, and
  // that array's first item is 3 0 R. A page given by number has no reference to answer with.
  const std::vector<Case> cases = {
      {"an array", Object(pdf::Array{Object(ObjectRef{3, 0}), Object::name("Fit")}), ObjectRef{3, 0}},
      {"a reference to one", Object(ObjectRef{4, 0}), ObjectRef{3, 0}},
      {"a dictionary's D", Object(ObjectRef{5, 0}), ObjectRef{3, 0}},
      {"a page number", Object(pdf::Array{Object(2), Object::name("Fit")}), std::nullopt},
      {"an empty array", Object(pdf::Array{}), std::nullopt},
      {"a name is not looked up", Object::name("d"), std::nullopt},
      {"a dictionary without D", Object(pdf::Dictionary{}), std::nullopt},
      {"a dangling reference", Object(ObjectRef{9, 0}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(destination_page_ref(doc, c.value), c.page);
  }
  // These compare addresses: the target is the object held in the document, and a name comes back
  // as the caller's own object, which therefore has to outlive the result.
  EXPECT_EQ(destination_target(doc, Object(ObjectRef{5, 0})), doc.find({4, 0}));
  EXPECT_EQ(destination_target(doc, Object(pdf::Dictionary{})), nullptr);
  const Object name = Object::name("d");
  EXPECT_EQ(destination_target(doc, name), &name);
}

TEST(Destinations, NamedDestinations) {
  // /N1 ... /N5 each name the next in the Dests dictionary; "both" is defined twice; the tree
  // also defines "tree" (as a dictionary with D) and "loop1", which names "loop2", which names it.
  DocModel model = load_numbered({
      {1, "<< /Type /Catalog /Dests 2 0 R /Names << /Dests 5 0 R >> >>"},
      {2, "<< /N1 /N2 /N2 /N3 /N3 /N4 /N4 /N5 /N5 [3 0 R /Fit] /both [3 0 R /Fit] /bad << /S /GoTo >> >>"},
      {3, "<< /Type /Page >>"},
      {4, "<< /Type /Page >>"},
      {5,
       "<< /Names [(both) [4 0 R /Fit] (tree) << /D [4 0 R /XYZ] >> (bad) [4 0 R] (loop1) (loop2) (loop2) "
       "/loop1] >>"},
  });
  const Destinations destinations(model.document);
  // A null answer and an array whose first item is no reference both become nullopt. front() needs
  // an array with an item, which each destination in this fixture has.
  auto page_of = [&](const Object& value) -> std::optional<ObjectRef> {
    const pdf::Array* array = destinations.explicit_destination(value);
    return array ? array->front().as_reference() : std::nullopt;
  };
  EXPECT_EQ(page_of(Object::name("both")), (ObjectRef{3, 0})) << "the Dests dictionary comes first";
  EXPECT_EQ(page_of(Object::literal("tree")), (ObjectRef{4, 0})) << "a string names too";
  // In Dests, "bad" is a dictionary without D, so it gives no destination, and the tree's usable
  // [4 0 R] must not stand in for it.
  EXPECT_EQ(page_of(Object::name("bad")), std::nullopt) << "an entry in Dests hides the tree's";
  EXPECT_EQ(page_of(Object::name("nowhere")), std::nullopt);
  EXPECT_EQ(page_of(Object::name("loop1")), std::nullopt);
  EXPECT_EQ(page_of(Object(ObjectRef{9, 0})), std::nullopt);
  EXPECT_EQ(page_of(Object(pdf::Array{Object(ObjectRef{4, 0})})), (ObjectRef{4, 0}));

  // Starting further down the chain: kMaxNamedDestinations names in a row resolve, one more not.
  static_assert(kMaxNamedDestinations == 4);
  // From N2 the names followed are N2, N3, N4 and N5, four in all, and N5 holds the array; from N1
  // there would be five.
  EXPECT_EQ(page_of(Object::name("N2")), (ObjectRef{3, 0}));
  EXPECT_EQ(page_of(Object::name("N1")), std::nullopt);
  ASSERT_TRUE(destinations.named("N5"));
  EXPECT_TRUE(destinations.named("N5")->as_array());
  EXPECT_EQ(destinations.named("nowhere"), nullptr);
}

}  // namespace
}  // namespace vellum::doc
