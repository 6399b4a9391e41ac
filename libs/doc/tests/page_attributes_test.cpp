/*
 * Checks how a page's attributes are looked up along its Parent chain and how the inherited ones
 * are written onto the page itself. Most tests share one tree whose page holds no attributes, so
 * each value has to come from one of the two nodes above it.
 */
#include "vellum/doc/page_attributes.hpp"

#include <gtest/gtest.h>

#include "doc_fixtures.hpp"
#include "page_helpers.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

using test::load;

// Catalog, root Pages with Rotate and Resources, an intermediate node with a MediaBox, one page.
const std::vector<std::string> kTree = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /Resources 5 0 R >>",
    "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>",
    "<< /Type /Page /Parent 3 0 R >>",
    "<< /Font << >> >>",
};

TEST(DocPageAttributes, NearestAncestorWinsAndReferencesAreFollowed) {
  DocModel model = load(kTree);
  ObjectRef page{4, 0};
  // Rotate is only on the root, so the lookup goes from 4 through 3 to 2.
  auto rotate = inherited_page_attribute(model, page, "Rotate");
  ASSERT_TRUE(rotate);
  EXPECT_EQ(*rotate->as_integer(), 90);
  auto box = inherited_page_attribute(model, page, "MediaBox");
  ASSERT_TRUE(box && box->as_array());
  EXPECT_EQ(box->as_array()->size(), 4u);
  // The root stores Resources as a reference to object 5, yet the result is the dictionary itself.
  auto resources = inherited_page_attribute(model, page, "Resources");
  ASSERT_TRUE(resources && resources->as_dict());
  EXPECT_FALSE(inherited_page_attribute(model, page, "CropBox"));
}

TEST(DocPageAttributes, LoopingParentChainEnds) {
  // Objects 2 and 3 name each other as Parent, so a walk that only stopped at a missing Parent
  // would not end.
  DocModel model = load({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  EXPECT_FALSE(inherited_page_attribute(model, ObjectRef{3, 0}, "MediaBox"));
}

TEST(DocPageAttributes, CopiesOnlyWhatThePageLacks) {
  DocModel model = load(kTree);
  ObjectRef page{4, 0};
  auto dict = doc_dict(model, page);
  ASSERT_TRUE(dict);
  // The page now has its own 180 against the root's 90, and the copy must leave it alone.
  dict->set("Rotate", pdf::Object(180));
  doc_set_object(model, page, pdf::Object(*dict));
  ASSERT_TRUE(copy_inherited_attributes_onto_page(model, page));
  auto after = doc_dict(model, page);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after->get("Rotate")->as_integer(), 180);
  EXPECT_TRUE(after->get("MediaBox")->as_array());
  EXPECT_TRUE(after->get("Resources")->as_dict());
  // No node in the tree has a CropBox, so the copy makes none up.
  EXPECT_FALSE(after->contains("CropBox"));
}

}  // namespace
}  // namespace vellum::doc
