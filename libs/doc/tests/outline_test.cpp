/*
 * Checks how outlines are read into trees of titles and pages, and how a link annotation is
 * resolved to a page or a URI, on small PDFs built in memory. The shared builder puts the catalog
 * and two pages in objects 1 to 4, so each test's own objects start at 5 and refer to each other
 * by those fixed numbers. The large outlines are instead added to a loaded model object by object,
 * and the catalog is pointed at them last. Expected pages are zero-based: object 3 is page 0 and
 * object 4 is page 1.
 */
#include "vellum/doc/outline.hpp"

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

// Catalog 1, Pages 2, pages 3 and 4; extra objects from 5 on.
DocModel two_page_document(const std::string& catalog_extra, const std::vector<std::string>& more = {}) {
  // catalog_extra goes inside the catalog dictionary, so a test can add Outlines, Dests or Names
  // there as plain PDF text.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  auto model = doc_load(testsupport::build_pdf(objects));
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

OutlineNode node(std::string title, std::optional<std::uint32_t> page, std::vector<OutlineNode> children = {}) {
  return OutlineNode{std::move(title), page, std::move(children)};
}

// Counts the items of this level and of all levels below it.
std::size_t count_items(const std::vector<OutlineNode>& level) {
  std::size_t n = level.size();
  for (const OutlineNode& item : level) n += count_items(item.children);
  return n;
}

pdf::Dictionary item(std::string_view title) {
  pdf::Dictionary dict;
  dict.set("Title", pdf::Object::literal(title));
  return dict;
}

// Points the catalog at an outline whose first item is first.
void set_outline(DocModel& model, ObjectRef first) {
  pdf::Dictionary outlines;
  outlines.set("Type", pdf::Object::name("Outlines"));
  outlines.set("First", pdf::Object(first));
  ObjectRef ref = doc_add_object(model, pdf::Object(std::move(outlines)));
  // The catalog is changed in a local dictionary and then written back, since setting the key on
  // the local one alone would not reach the model. Its number 1 comes from two_page_document().
  pdf::Dictionary catalog = doc_dict(model, {1, 0}).value();
  catalog.set("Outlines", pdf::Object(ref));
  doc_set_object(model, {1, 0}, pdf::Object(std::move(catalog)));
}

TEST(DocOutline, ReadsTitlesPagesAndChildren) {
  // Object 6 has a UTF-16 title and a direct page, and 7 reaches page 1 through the name Named.
  // Object 8 has its title in object 9 and a destination whose object 12 doesn't exist, so it has
  // no page. Object 10 has no title, which reads as empty, and the number 3 as its page, which is
  // kept although the document has two pages.
  DocModel model = two_page_document(
      "/Outlines 5 0 R /Dests << /Named [4 0 R /Fit] >>",
      {"<< /Type /Outlines /First 6 0 R >>", "<< /Title <FEFF0041> /Dest [3 0 R /Fit] /First 8 0 R /Next 7 0 R >>",
       "<< /Title (\xE9t\xE9) /A << /S /GoTo /D /Named >> >>", "<< /Title 9 0 R /Dest [12 0 R /Fit] /Next 10 0 R >>",
       "(by reference)", "<< /Dest [3 /Fit] >>"});
  const std::vector<OutlineNode> expected = {
      node("A", 0, {node("by reference", std::nullopt), node("", 3)}),
      node("\xC3\xA9t\xC3\xA9", 1),
  };
  EXPECT_EQ(doc_read_outline(model), expected);
}

TEST(DocOutline, MissingOrMalformedRootsGiveNothing) {
  // In turn: no Outlines at all, Outlines as a direct dictionary, a root whose First is the number
  // 6 and not a reference, and a root object that doesn't exist. The direct dictionary gives
  // nothing even though its First names a usable item.
  for (const char* catalog : {"", "/Outlines << /First 6 0 R >>", "/Outlines 5 0 R", "/Outlines 9 0 R"}) {
    SCOPED_TRACE(catalog);
    DocModel model = two_page_document(catalog, {"<< /Type /Outlines /First 6 >>", "<< /Title (x) >>"});
    EXPECT_TRUE(doc_read_outline(model).empty());
  }
}

TEST(DocOutline, CyclesAndSharedChildrenAreReadOnce) {
  // 6 -> 7 -> 8 -> 6 again; 7 and 8 both claim 9 as their child.
  DocModel model = two_page_document(
      "/Outlines 5 0 R",
      {"<< /First 6 0 R >>", "<< /Title (one) /Next 7 0 R >>", "<< /Title (two) /First 9 0 R /Next 8 0 R >>",
       "<< /Title (three) /First 9 0 R /Next 6 0 R >>", "<< /Title (child) /Next 9 0 R >>"});
  // Item 9 goes to "two", which is read before "three", so "three" ends up without children. The
  // Next of 8 leads back to 6, and that of 9 to itself; both end their level there.
  const std::vector<OutlineNode> expected = {
      node("one", std::nullopt), node("two", std::nullopt, {node("child", std::nullopt)}), node("three", std::nullopt)};
  EXPECT_EQ(doc_read_outline(model), expected);
}

TEST(DocOutline, BudgetCutsInDocumentOrder) {
  DocModel model = two_page_document("");
  // 20001 siblings, each but the last pointing at the next.
  const std::uint32_t first = model.document.max_object_number + 1;
  // The links are written before their targets exist. That works because new objects get
  // consecutive numbers from first on, so nothing else may be added to the model inside this loop.
  for (std::uint32_t i = 0; i < 20001; ++i) {
    pdf::Dictionary dict = item("item");
    if (i + 1 < 20001) dict.set("Next", pdf::Object(ObjectRef{first + i + 1, 0}));
    doc_add_object(model, pdf::Object(std::move(dict)));
  }
  // Comes after the loop because set_outline() adds an object of its own, which would otherwise
  // take the number meant for the first item.
  set_outline(model, {first, 0});
  // One item more than the limit exists, so exactly the last sibling is dropped and the rest is
  // kept.
  EXPECT_EQ(doc_read_outline(model).size(), 20000u);
}

TEST(DocOutline, DepthIsCutBelowThirtyTwoLevels) {
  DocModel model = two_page_document("");
  // A chain of 33 levels, one item each: item i has item i + 1 as its First.
  const std::uint32_t first = model.document.max_object_number + 1;
  for (std::uint32_t level = 0; level < 33; ++level) {
    pdf::Dictionary dict = item("level");
    // Item 0 is the top level and item 32 the last, with no First. As in the test above, each link
    // foretells the number of the next object added.
    if (level + 1 < 33) dict.set("First", pdf::Object(ObjectRef{first + level + 1, 0}));
    doc_add_object(model, pdf::Object(std::move(dict)));
  }
  set_outline(model, {first, 0});
  auto outline = doc_read_outline(model);
  // With the top level as depth 0, depths 0 to 31 are kept, which makes 32 items; the item at
  // depth 32 is cut.
  EXPECT_EQ(count_items(outline), 32u);
  const OutlineNode* deepest = &outline.front();
  // Starts at depth 0 and takes 31 steps down, which ends on the item at depth 31.
  for (int depth = 0; depth < 31; ++depth) deepest = &deepest->children.front();
  EXPECT_TRUE(deepest->children.empty()) << "the depth-31 item has no children";
}

struct TargetCase {
  const char* name;
  std::string catalog;
  std::vector<std::string> more;  // objects from 5 on; the annotation is 5 0 R
  std::optional<LinkTarget> expected;
};

TEST(DocLinkTarget, Destinations) {
  // Named chains: /N1 -> /N2 -> ... each naming the next, the last naming an array.
  const std::string chain4 = "/Dests << /N1 /N2 /N2 /N3 /N3 /N4 /N4 [4 0 R /Fit] >>";
  // Looking up N1, N2, N3 and N4 makes four steps and ends on the array in chain4. In chain5 the
  // array is behind a fifth lookup, which is not made.
  const std::string chain5 = "/Dests << /N1 /N2 /N2 /N3 /N3 /N4 /N4 /N5 /N5 [4 0 R /Fit] >>";
  // The cases fix the order of choice: a URI action first, even when blank, then Dest, then GoTo.
  // A name is looked for in the catalog's Dests dictionary before the name tree. A leaf's Limits
  // decide whether it is searched at all, so (d) is not found under [(a) (c)] although the pair is
  // stored there. A number as first entry is the page index itself, so 3 passes in a document of
  // two pages, while a reference has to name a page: object 1 is the catalog and gives nothing.
  const TargetCase cases[] = {
      {"explicit array", "", {"<< /Subtype /Link /Dest [4 0 R /XYZ 0 0 0] >>"}, LinkTarget::to_page(1)},
      {"integer page, unchecked", "", {"<< /Subtype /Link /Dest [3 /Fit] >>"}, LinkTarget::to_page(3)},
      {"first entry is no page", "", {"<< /Subtype /Link /Dest [1 0 R /Fit] >>"}, std::nullopt},
      {"empty array", "", {"<< /Subtype /Link /Dest [] >>"}, std::nullopt},
      {"URI",
       "",
       {"<< /Subtype /Link /A << /S /URI /URI (  https://example.org/ ) >> >>"},
       LinkTarget::to_uri("https://example.org/")},
      {"blank URI beats Dest", "", {"<< /Subtype /Link /Dest [3 0 R] /A << /S /URI /URI (  ) >> >>"}, std::nullopt},
      {"URI missing", "", {"<< /Subtype /Link /A << /S /URI >> >>"}, std::nullopt},
      {"Dest beats GoTo",
       "",
       {"<< /Subtype /Link /Dest [3 0 R] /A << /S /GoTo /D [4 0 R] >> >>"},
       LinkTarget::to_page(0)},
      {"GoTo with a named string",
       "/Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /A 7 0 R >>", "<< /Names [(a) [3 0 R] (section.1) 8 0 R] >>",
        "<< /S /GoTo /D (section.1) >>", "<< /D [4 0 R /Fit] >>"},
       LinkTarget::to_page(1)},
      {"Dests dictionary beats the name tree",
       "/Dests << /Both [4 0 R] >> /Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /Dest /Both >>", "<< /Names [(Both) [3 0 R]] >>"},
       LinkTarget::to_page(1)},
      {"name tree when Dests lacks the name",
       "/Dests << /Other [4 0 R] >> /Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /Dest /Both >>", "<< /Names [(Both) [3 0 R]] >>"},
       LinkTarget::to_page(0)},
      {"four named indirections", chain4, {"<< /Subtype /Link /Dest /N1 >>"}, LinkTarget::to_page(1)},
      {"a fifth gives nothing", chain5, {"<< /Subtype /Link /Dest /N1 >>"}, std::nullopt},
      {"unknown name", "", {"<< /Subtype /Link /Dest /Nowhere >>"}, std::nullopt},
      {"Limits [(a) (c)] searched for b",
       "/Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /Dest (b) >>", "<< /Kids [7 0 R] >>",
        "<< /Limits [(a) (c)] /Names [(b) [4 0 R] (d) [3 0 R]] >>"},
       LinkTarget::to_page(1)},
      {"Limits [(a) (c)] skipped for d",
       "/Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /Dest (d) >>", "<< /Kids [7 0 R] >>",
        "<< /Limits [(a) (c)] /Names [(b) [4 0 R] (d) [3 0 R]] >>"},
       std::nullopt},
      {"a kid without Limits is searched",
       "/Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /Dest (zz) >>", "<< /Kids [7 0 R 8 0 R] >>", "<< /Limits [(a) (c)] /Names [] >>",
        "<< /Names [(zz) [4 0 R]] >>"},
       LinkTarget::to_page(1)},
      {"looping name tree ends",
       "/Names << /Dests 6 0 R >>",
       {"<< /Subtype /Link /Dest (x) >>", "<< /Kids [6 0 R 6 0 R 6 0 R] >>"},
       std::nullopt},
      {"not a dictionary", "", {"[1 2]"}, std::nullopt},
      {"no target at all", "", {"<< /Subtype /Link >>"}, std::nullopt},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a document of its own, with the annotation as the first extra object and so
    // number 5.
    DocModel model = two_page_document(c.catalog, c.more);
    EXPECT_EQ(doc_link_target(model, {5, 0}), c.expected);
  }
  EXPECT_EQ(doc_link_target(two_page_document(""), {99, 0}), std::nullopt) << "a missing annotation";
}

}  // namespace
}  // namespace vellum::doc
