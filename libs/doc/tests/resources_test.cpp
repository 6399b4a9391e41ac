/*
 * Checks how a page's resources are read and edited: which dictionary a page sees, which name an
 * added entry gets, and whether an edit lands in a shared object or in a copy of the page's own.
 * Each test loads a small PDF given as a list of object bodies, numbered from 1 in list order,
 * calls the doc_ functions and reads the objects back. Adding a resource or ensuring a font
 * changes shared objects in place, while the text layer and setting an entry leave them alone and
 * copy. The later tests cover inheritance through Parent and the errors.
 */
#include "vellum/doc/resources.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vellum/doc/content.hpp"
#include "doc_fixtures.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

using test::dict_of;
using test::load;

// The names of a category of the page's effective resources.
std::vector<std::string> names_in(const DocModel& model, std::uint32_t page, std::string_view category) {
  auto resources = doc_page_resources(model, page);
  // gtest's ASSERT macros need a void function, so the failure is recorded here and an empty list
  // returned.
  EXPECT_TRUE(resources) << resources.error().message();
  if (!resources) return {};
  const pdf::Object* entry = resources->get(category);
  if (!entry) return {};
  // A category may be a direct dictionary, as XObject is in kShared, or a reference, as Font is;
  // resolving handles both. Anything but a dictionary gives no names.
  const pdf::Object value = doc_resolve(model, *entry);
  return value.as_dict() ? value.as_dict()->keys() : std::vector<std::string>{};
}

// Two pages sharing Resources 5 0 R, whose XObject category is direct and whose Font is 6 0 R.
const std::vector<std::string> kShared = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R >>",
    "<< /XObject << /VCXWmLogo 7 0 R /VCXWmLogo1 8 0 R >> /Font 6 0 R >>",
    "<< /F1 9 0 R >>",
    "<< /Length 0 >>\nstream\n\nendstream",
    "<< /Length 0 >>\nstream\n\nendstream",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
};

// The candidates are the wanted name, then the same name with 1, 2 and so on. The first one that
// is free, or that already holds the same object, is the answer.
TEST(DocPageResources, AddedNamesTakeTheFirstFreeNumber) {
  DocModel model = load(kShared);
  ObjectRef logo = doc_add_object(model, pdf::Object(pdf::Dictionary{}));
  struct Case {
    const char* wanted;
    ObjectRef object;
    const char* answered;
  };
  // The cases run in order on one model, so each builds on the ones before. The last gets
  // VCXNumGS1 because the case above it gave VCXNumGS to logo; that object 7 is already listed as
  // VCXWmLogo does not matter, since only candidate names are looked at.
  const Case cases[] = {
      {"VCXWmLogo", logo, "VCXWmLogo2"},    // VCXWmLogo and VCXWmLogo1 are taken
      {"VCXWmLogo", logo, "VCXWmLogo2"},    // the same object again: its name, no change
      {"VCXWmLogo", {8, 0}, "VCXWmLogo1"},  // an object already there under a candidate name
      {"VCXNumGS", logo, "VCXNumGS"},       // a free name as wanted
      {"VCXNumGS", {7, 0}, "VCXNumGS1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + " -> " + c.answered);
    auto name = doc_add_page_resource(model, 0, "XObject", c.wanted, c.object);
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, c.answered);
  }
  // Five calls added three entries, and new names come after the existing ones in the dictionary's
  // order.
  EXPECT_EQ(names_in(model, 0, "XObject"),
            (std::vector<std::string>{"VCXWmLogo", "VCXWmLogo1", "VCXWmLogo2", "VCXNumGS", "VCXNumGS1"}));
  // The shared Resources object changed in place: the second page sees the entries too.
  EXPECT_EQ(names_in(model, 1, "XObject"), names_in(model, 0, "XObject"));
  // as_dict does not follow a reference, so null here means the entry is still 5 0 R and not a
  // copy.
  EXPECT_FALSE(dict_of(model, {3, 0}).get("Resources")->as_dict()) << "the page still refers to its resources";
}

TEST(DocPageResources, EnsuringAFontTwiceAddsOneObject) {
  DocModel model = load(kShared);
  // kShared has nine objects, so the one new font must be object 10, and the second call must find
  // it by its BaseFont instead of adding an eleventh.
  const std::uint32_t highest = model.document.max_object_number;
  auto first = doc_ensure_page_font(model, 0, "Helvetica");
  auto second = doc_ensure_page_font(model, 0, "Helvetica");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "VCXHelv");
  EXPECT_EQ(*second, "VCXHelv");
  EXPECT_EQ(model.document.max_object_number, highest + 1);
  const pdf::Dictionary font = dict_of(model, {highest + 1, 0});
  EXPECT_EQ(font.keys(), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
  EXPECT_TRUE(font.get("BaseFont")->is_name("Helvetica"));
  EXPECT_TRUE(font.get("Encoding")->is_name("WinAnsiEncoding"));
  // The Font category is a shared object of its own: it took the entry in place.
  EXPECT_EQ(dict_of(model, {6, 0}).keys(), (std::vector<std::string>{"F1", "VCXHelv"}));

  // The second page shares Font 6 0 R, which by now holds F1 (Times-Roman) and VCXHelv
  // (Helvetica). Times-Roman is therefore found, while Courier matches neither and, with VCXHelv
  // taken, gets the next number.
  auto times = doc_ensure_page_font(model, 1, "Times-Roman");
  ASSERT_TRUE(times);
  EXPECT_EQ(*times, "F1") << "an existing font with that BaseFont is used";
  auto courier = doc_ensure_page_font(model, 1, "Courier");
  ASSERT_TRUE(courier);
  EXPECT_EQ(*courier, "VCXHelv1") << "the name begins with VCXHelv whatever the base font";
}

// Only a font that shows WinAnsiEncoding bytes in the standard face is taken for it: the same
// BaseFont in another encoding, or with an embedded program, would show other characters or
// none for the bytes written.
TEST(DocPageResources, EnsuringAFontReusesOnlyTheStandardFaceInWinAnsi) {
  struct Case {
    const char* font;
    const char* answered;
  };
  // F1 as the answer means the page's font was reused; VCXHelv means it was turned down and a new
  // one added beside it. The Differences array puts B at code 65, where WinAnsi has A, so text
  // would come out wrong. The FontFile names an object 9 that the file does not have, so the entry
  // alone is enough to turn the font down. Type0 is a composite font, which reads its codes
  // through a CMap.
  const Case cases[] = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "F1"},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "F1"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>", "VCXHelv"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "VCXHelv"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [65 /B] >> >>",
       "VCXHelv"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
       "/FontDescriptor << /FontFile 9 0 R >> >>",
       "VCXHelv"},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "VCXHelv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    // Each case needs a fresh model, because a call that finds no usable font adds one to the
    // page.
    DocModel model = load(std::vector<std::string>{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> >>",
        c.font,
    });
    auto name = doc_ensure_page_font(model, 0, "Helvetica");
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, c.answered);
  }
}

TEST(DocPageResources, TextLayerGivesThePageAPrivateCopy) {
  DocModel model = load(kShared);
  ObjectRef layer = doc_add_object(model, pdf::Object(pdf::Stream{}));
  ObjectRef font = doc_add_object(model, pdf::Object(pdf::Dictionary{}));
  // F1 is also the name of the Times-Roman font in the shared category, so this entry shows what a
  // clash does.
  const LayerFont fonts[] = {{"OcrHelv", font}, {"F1", font}};
  ASSERT_TRUE(doc_add_ocr_text_layer(model, 0, layer, fonts));
  // A local copy of the page's dictionary; the pointers taken below lead into it, so it has to
  // outlive them.
  const pdf::Dictionary page = dict_of(model, {3, 0});
  const pdf::Dictionary* resources = page.get("Resources")->as_dict();
  ASSERT_TRUE(resources) << "Resources are now the page's own";
  // Font was the reference 6 0 R and is now a direct dictionary: the category is copied along with
  // the Resources, or the new names would show up on the second page.
  const pdf::Dictionary* font_dict = resources->get("Font")->as_dict();
  ASSERT_TRUE(font_dict);
  EXPECT_EQ(font_dict->keys(), (std::vector<std::string>{"F1", "OcrHelv"}));
  EXPECT_EQ(font_dict->get("F1")->as_reference(), std::optional(font)) << "a font of the same name is replaced";
  EXPECT_TRUE(resources->contains("XObject"));
  // The other page and the shared objects are untouched.
  EXPECT_EQ(dict_of(model, {6, 0}).keys(), std::vector<std::string>{"F1"});
  EXPECT_EQ(names_in(model, 1, "Font"), std::vector<std::string>{"F1"});
}

// Setting an entry overwrites whatever has the name, where adding would look for a free one. It
// must therefore work on a copy: F1 in the shared Font object still has to mean Times-Roman for
// the second page.
TEST(DocPageResources, SetEntryCopiesTheEffectiveResources) {
  DocModel model = load(kShared);
  ObjectRef image = doc_add_object(model, pdf::Object(pdf::Dictionary{}));
  ASSERT_TRUE(doc_set_page_resource(model, 0, "Font", "F1", image));
  const pdf::Dictionary page = dict_of(model, {3, 0});
  const pdf::Dictionary* resources = page.get("Resources")->as_dict();
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->get("Font")->as_dict()->get("F1")->as_reference(), std::optional(image));
  EXPECT_EQ(dict_of(model, {6, 0}).get("F1")->as_reference(), std::optional(ObjectRef{9, 0}))
      << "the shared category is not changed";
  // The second page still reads both logos through 5 0 R.
  EXPECT_EQ(names_in(model, 1, "XObject").size(), 2u);
}

// Resources on the grandparent only, as many generated files have them.
const std::vector<std::string> kInherited = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> /ProcSet [/PDF /Text] >> >>",
    "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
};

// Resources come from the nearest ancestor that has them, here two levels up. An edit in place
// would change that node's dictionary for any other page below it, so even the functions that edit
// shared objects in place must first give the page its own copy.
TEST(DocPageResources, InheritedResourcesAreReadAndKeptWhenAdding) {
  DocModel model = load(kInherited);
  auto resources = doc_page_resources(model, 0);
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->keys(), (std::vector<std::string>{"Font", "ProcSet"}));
  auto fonts = doc_page_fonts(model, 0);
  ASSERT_TRUE(fonts);
  EXPECT_TRUE(fonts->empty()) << "fonts the page only inherits are not listed";

  struct Case {
    const char* name;
    std::function<void(DocModel&)> edit;
  };
  // Object 5 is a font and serves as the target of every kind of entry; only names and references
  // are compared. The courier case gets the plain VCXHelv, as the inherited names do not include
  // it.
  const Case cases[] = {
      {"add resource",
       [](DocModel& m) {
         ASSERT_TRUE(doc_add_page_resource(m, 0, "XObject", "VCXFlat", {5, 0}));
       }},
      {"ensure font", [](DocModel& m) { EXPECT_EQ(doc_ensure_page_font(m, 0, "Courier").value(), "VCXHelv"); }},
      {"text layer",
       [](DocModel& m) {
         const LayerFont font[] = {{"OcrHelv", {5, 0}}};
         ASSERT_TRUE(doc_add_ocr_text_layer(m, 0, doc_add_object(m, pdf::Object(pdf::Stream{})), font));
       }},
      {"set resource",
       [](DocModel& m) {
         ASSERT_TRUE(doc_set_page_resource(m, 0, "XObject", "Im9", {5, 0}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each edit starts from its own copy of the loaded model, so no case sees the Resources
    // another one gave the page.
    DocModel edited = model;
    c.edit(edited);
    const pdf::Dictionary page = dict_of(edited, {4, 0});
    const pdf::Dictionary* own = page.get("Resources")->as_dict();
    ASSERT_TRUE(own) << "the page now holds its own Resources";
    // ProcSet is touched by none of the edits; finding it shows that the whole inherited
    // dictionary was copied, not just the edited category.
    EXPECT_TRUE(own->contains("ProcSet"));
    const pdf::Object font_entry = doc_resolve(edited, *own->get("Font"));
    const pdf::Dictionary* font = font_entry.as_dict();
    ASSERT_TRUE(font && font->contains("F1")) << "the inherited font stays usable";
    auto listed = doc_page_fonts(edited, 0);
    ASSERT_TRUE(listed);
    // The font listing was empty before the edit because it skips inherited fonts. F1 is now the
    // page's own, and it comes before any name the edit added.
    EXPECT_EQ(listed->front().name, "F1");
  }
}

// The search up the Parent chain is bounded. When it gives up, the page simply has no resources,
// which is not an error.
TEST(DocPageResources, LongParentChainWithoutResourcesGivesEmpty) {
  // Page 3 hangs below a chain of 70 Pages nodes (objects 4 ...), none with Resources; the root
  // node holds some, out of reach.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << >> >> >>",
                                      "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 10 10] >>"};
  for (int i = 0; i < 70; ++i)
    objects.push_back("<< /Type /Pages /Count 1 /Parent " + std::to_string(i + 5) + " 0 R >>");
  // The loop leaves the last node, object 73 (i = 69), with Parent 74 0 R, which does not exist.
  // It is pointed at the root instead, so the chain is complete and only its length stops the
  // search.
  objects.back() = "<< /Type /Pages /Count 1 /Parent 2 0 R >>";
  DocModel model = load(objects);
  // The page list walks the tree from the root; the page itself is listed.
  ASSERT_FALSE(doc_page_list(model).empty());
  auto resources = doc_page_resources(model, 0);
  ASSERT_TRUE(resources);
  EXPECT_TRUE(resources->empty());
}

TEST(DocPageResources, Errors) {
  DocModel dangling = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /Resources 9 0 R >>"});
  // The file has three objects, so 9 0 R leads nowhere. The two editing calls must fail as the
  // reading one does, and not start from an empty dictionary.
  EXPECT_EQ(doc_page_resources(dangling, 0).error().kind, DocError::Kind::Load);
  EXPECT_EQ(doc_add_page_resource(dangling, 0, "XObject", "X", {1, 0}).error().kind, DocError::Kind::Load);
  EXPECT_EQ(doc_ensure_page_font(dangling, 0, "Helvetica").error().kind, DocError::Kind::Load);
  auto fonts = doc_page_fonts(dangling, 0);
  ASSERT_TRUE(fonts) << "the font listing reads a dangling Resources as none";
  EXPECT_TRUE(fonts->empty());

  DocModel wrong_kind = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /Resources << /Font 4 0 R >> >>", "[1 2 3]"});
  // The category has to be checked before the font object is created; otherwise the failed call
  // would leave an unused object in the model and use up a number.
  const std::uint32_t highest = wrong_kind.document.max_object_number;
  auto font = doc_ensure_page_font(wrong_kind, 0, "Helvetica");
  ASSERT_FALSE(font);
  EXPECT_EQ(font.error().message(), "object (4, 0) is not a dictionary");
  EXPECT_EQ(wrong_kind.document.max_object_number, highest) << "no font object was added";

  // Page indexes count from 0, so the only valid one here is 0.
  EXPECT_EQ(doc_page_resources(wrong_kind, 3).error().message(), "page index 3 out of range (document has 1 pages)");
}

}  // namespace
}  // namespace vellum::doc
