// Whole-document services: the page list, removal of unreachable objects, renumbering.

#include "vellum/pdf/document.hpp"

#include <gtest/gtest.h>

#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;

Document read(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R") {
  auto doc = read_document(ts::build_pdf(objects, trailer));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  return doc ? std::move(*doc) : Document{};
}

TEST(PageList, TreeOrderAndDamagedTrees) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<std::uint32_t> pages;
  };
  const std::vector<Case> cases = {
      {"nested in order",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>", "<< /Type /Page >>",
        "<< /Type /Pages /Kids [6 0 R 7 0 R] >>", "<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page >>"},
       {3, 6, 7, 5}},
      {"a loop back to the root",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "<< /Type /Page >>",
        "<< /Type /Pages /Kids [2 0 R 5 0 R] >>", "<< /Type /Page >>"},
       {3, 5}},
      {"dangling, direct and non-dictionary kids skipped",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R << /Type /Page >> 4 0 R 3 0 R] >>",
        "<< /Type /Page >>", "[1 2]"},
       {3}},
      {"a page listed twice counts once",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>", "<< /Type /Page >>"},
       {3}},
      {"no Pages in the catalog", {"<< /Type /Catalog >>"}, {}},
      {"Kids held in another object",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "[4 0 R]", "<< /Type /Page >>"},
       {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = read(c.objects);
    std::vector<std::uint32_t> numbers;
    for (ObjectRef page : page_list(doc)) numbers.push_back(page.number);
    EXPECT_EQ(numbers, c.pages);
  }
}

TEST(PageList, DepthIsLimited) {
  // A chain of 100 Pages nodes with a page at the bottom: beyond 64 levels nothing is walked.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int i = 2; i <= 101; ++i) objects.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] >>");
  objects.push_back("<< /Type /Page >>");
  EXPECT_TRUE(page_list(read(objects)).empty());
  objects.resize(60);
  objects.push_back("<< /Type /Page >>");
  EXPECT_EQ(page_list(read(objects)).size(), 1u);
}

TEST(RemoveUnreachable, KeepsWhatTheTrailerReaches) {
  Document doc = read({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "(orphan)",
                       "<< /Length ? /Ref 6 0 R >>\nstream\nx\nendstream", "(through a stream)", "(orphan too)", "(info)"},
                      "/Root 1 0 R /Info 8 0 R");
  auto removed = remove_unreachable(doc);
  EXPECT_EQ(removed, (std::vector<ObjectRef>{{4, 0}, {7, 0}}));
  EXPECT_EQ(doc.objects.size(), 6u);
  EXPECT_EQ(doc.max_object_number, 8u) << "the running number stays";
}

TEST(Renumber, PagesFirstThenTheRestWithReferencesRewritten) {
  Document doc = read({"<< /Type /Catalog /Pages 2 0 R /Extra 9 0 R >>", "<< /Type /Pages /Kids [4 0 R 3 0 R] >>",
                       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Next 3 0 R >>"},
                      "/Root 1 0 R /Info 2 0 R");
  renumber(doc, 10);
  // Pages 4 and 3 become 10 and 11; then catalog 12 and the Pages node 13.
  EXPECT_EQ(doc.trailer.get("Root")->as_reference(), (ObjectRef{12, 0}));
  EXPECT_EQ(doc.trailer.get("Info")->as_reference(), (ObjectRef{13, 0}));
  const Dictionary& catalog = *doc.find({12, 0})->as_dict();
  EXPECT_TRUE(catalog.get("Extra")->is_null()) << "a dangling reference becomes null";
  EXPECT_EQ(*doc.find({13, 0})->as_dict()->get("Kids"), Object(Array{Object(ObjectRef{10, 0}), Object(ObjectRef{11, 0})}));
  EXPECT_EQ(doc.find({10, 0})->as_dict()->get("Next")->as_reference(), (ObjectRef{11, 0}));
  EXPECT_EQ(page_list(doc), (std::vector<ObjectRef>{{10, 0}, {11, 0}}));
  EXPECT_EQ(doc.max_object_number, 13u);
  EXPECT_EQ(doc.add(Object(1)), (ObjectRef{14, 0}));
}

TEST(DocumentBasics, TypeNameAndEmptyDocument) {
  Dictionary d;
  d.set("Type", Object::name("XObject"));
  EXPECT_EQ(type_name(Object(d)), "XObject");
  Stream s;
  s.dict = d;
  EXPECT_EQ(type_name(Object(s)), "XObject");
  d.set("Type", Object::literal("XObject"));
  EXPECT_EQ(type_name(Object(d)), std::nullopt);
  EXPECT_EQ(type_name(Object(1)), std::nullopt);
  Document doc = empty_document("1.4");
  EXPECT_EQ(doc.version, "1.4");
  EXPECT_TRUE(doc.objects.empty());
  EXPECT_TRUE(doc.trailer.empty());
  EXPECT_EQ(doc.add(Object(1)), (ObjectRef{1, 0}));
}

}  // namespace
}  // namespace vellum::pdf
