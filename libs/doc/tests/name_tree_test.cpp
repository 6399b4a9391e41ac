// The name-tree view: finding a key through Kids and Limits, pruning pairs, and the bounds that
// end trees which repeat, loop or run too deep.

#include "vellum/doc/name_tree.hpp"

#include <gtest/gtest.h>

#include "doc_fixtures.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/limits.hpp"

namespace vellum::doc {
namespace {

using pdf::Object;
using test::load_numbered;

// The tree of the catalog's Names Dests.
const pdf::Object* dests_root(const DocModel& model) { return Catalog(model.document).name_tree_root("Dests"); }

std::optional<Object> found(const DocModel& model, std::string_view key) {
  const Object* value = NameTree(model.document, dests_root(model)).find(key);
  return value ? std::optional(*value) : std::nullopt;
}

// 2 the root with two leaves and a kid that is the root again; 3 a leaf [a c] that also holds a
// key outside its Limits; 4 a leaf without Limits whose Names is held by reference (5); 6 a
// leaf [d d] whose key is a reference to a string.
DocModel two_leaves() {
  return load_numbered({
      {1, "<< /Type /Catalog /Names << /Dests 2 0 R >> >>"},
      {2, "<< /Kids [3 0 R 2 0 R 4 0 R 6 0 R 3 0 R] >>"},
      {3, "<< /Names [(a) 1 (b) 2 (z) 26 (c)] /Limits [(a) (c)] >>"},
      {4, "<< /Names 5 0 R >>"},
      {5, "[(e) 5 (a) 100]"},
      {6, "<< /Names [7 0 R 8 0 R] /Limits [(d) (d)] >>"},
      {7, "(d)"},
      {8, "[4 0 R]"},
  });
}

TEST(NameTree, FindsThroughKidsAndLimits) {
  const DocModel model = two_leaves();
  struct Case {
    const char* key;
    std::optional<Object> value;
  };
  for (const Case& c : {Case{"a", Object(1)}, Case{"b", Object(2)}, Case{"e", Object(5)},
                        Case{"z", std::nullopt},             // in a leaf whose Limits leave it out
                        Case{"c", std::nullopt},             // a last key without a value
                        Case{"d", Object(ObjectRef{8, 0})},  // the value as stored, not followed
                        Case{"", std::nullopt}, Case{"f", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(found(model, c.key), c.value);
  }
  EXPECT_EQ(NameTree(model.document, nullptr).find("a"), nullptr);
  const Object direct_leaf = *model.document.find({3, 0});
  EXPECT_EQ(*NameTree(model.document, &direct_leaf).find("b"), Object(2)) << "a direct root";
}

TEST(NameTree, EndsOnLoopsAndBelowItsDepth) {
  // A chain of Kids from 10 down, the key at the bottom; the last node also names the first.
  for (int depth : {kMaxNameTreeDepth, kMaxNameTreeDepth + 1}) {
    SCOPED_TRACE(depth);
    std::vector<testsupport::NumberedObject> objects{{1, "<< /Type /Catalog /Names << /Dests 10 0 R >> >>"}};
    const auto bottom = static_cast<std::uint32_t>(10 + depth);
    for (std::uint32_t n = 10; n < bottom; ++n)
      objects.push_back({n, "<< /Kids [" + std::to_string(n + 1) + " 0 R] >>"});
    objects.push_back({bottom, "<< /Kids [10 0 R] /Names [(deep) 1] >>"});
    const DocModel model = load_numbered(objects);
    EXPECT_EQ(found(model, "deep").has_value(), depth <= kMaxNameTreeDepth);
    EXPECT_EQ(found(model, "other"), std::nullopt);
  }
}

TEST(NameTree, RemovesPairsAndFitsLimits) {
  DocModel model = two_leaves();
  pdf::Object* root = catalog_mut(model.document)->dict_at_mut(model.document, "Names")->get_mut("Dests");
  ASSERT_TRUE(root);
  // Every value that is 1, 2 or the reference 8 goes.
  remove_names_if(model.document, *root, [](const Object& value) {
    return value == Object(1) || value == Object(2) || value == Object(ObjectRef{8, 0});
  });
  const pdf::Document& doc = model.document;
  EXPECT_EQ(*doc.find({3, 0}), *load_numbered({{1, "<< /Names [(z) 26] /Limits [(z) (z)] >>"}}).document.find({1, 0}))
      << "a changed leaf's Limits follow its keys (the unpaired last entry goes)";
  EXPECT_EQ(*doc.find({5, 0}), *two_leaves().document.find({5, 0})) << "nothing dropped: untouched";
  const pdf::Dictionary emptied = *doc.find({6, 0})->as_dict();
  EXPECT_EQ(*emptied.get("Names"), Object(pdf::Array{})) << "the leaf's own Names array";
  EXPECT_FALSE(emptied.contains("Limits")) << "an empty leaf has no Limits";

  DocModel indirect = two_leaves();
  pdf::Object* indirect_root =
      catalog_mut(indirect.document)->dict_at_mut(indirect.document, "Names")->get_mut("Dests");
  remove_names_if(indirect.document, *indirect_root, [](const Object& value) { return value == Object(5); });
  EXPECT_EQ(*indirect.document.find({5, 0}), Object(pdf::Array{Object::literal("a"), Object(100)}))
      << "a Names array held by reference changes in its own object";
  EXPECT_FALSE(indirect.document.find({4, 0})->as_dict()->contains("Limits")) << "no Limits are made";
}

}  // namespace
}  // namespace vellum::doc
