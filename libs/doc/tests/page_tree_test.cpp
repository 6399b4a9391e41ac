// Page-tree edits and page geometry on small hand-made trees.

#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/doc/resources.hpp"

#include <gtest/gtest.h>

#include <set>

#include "page_checks.hpp"
#include "page_helpers.hpp"
#include "doc_fixtures.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;
using test::dict_of;
using test::load;
using test::load_bytes;

// Two levels: the root (2) holds Rotate 90 and the resources, an intermediate node (3) with an
// indirect Kids array (8) holds a MediaBox and a CropBox for pages A (4) and B (5); page C (6)
// sits directly under the root.
const std::vector<std::string> kTwoLevels = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /Resources 9 0 R /Rotate 90 >>",
    "<< /Type /Pages /Parent 2 0 R /Kids 8 0 R /Count 2 /MediaBox [0 0 300 400] /CropBox [10 10 290 390] >>",
    "<< /Type /Page /Parent 3 0 R /Contents 10 0 R >>",
    "<< /Type /Page /Parent 3 0 R /Rotate 0 /MediaBox [0 0 500 500] /Contents 11 0 R >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 12 0 R >>",
    "null",
    "[4 0 R 5 0 R]",
    "<< /Font << /F1 13 0 R >> >>",
    "<< /Length ? >>\nstream\nBT /F1 24 Tf 20 100 Td (Page A) Tj ET\nendstream",
    "<< /Length ? >>\nstream\nBT /F1 24 Tf 20 100 Td (Page B) Tj ET\nendstream",
    "<< /Length ? >>\nstream\nBT /F1 24 Tf 20 100 Td (Page C) Tj ET\nendstream",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
};

// One page under the root whose own entries are `page_entries`.
DocModel one_page(const std::string& page_entries, const std::string& root_entries = "") {
  // The page is object 3. Objects 4 and 5 stand outside the tree as targets for entries given by
  // reference: 4 is the number 7, and 5 is a rectangle of 200 by 300.
  return load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 " + root_entries + " >>",
               "<< /Type /Page /Parent 2 0 R " + page_entries + " >>", "7", "[0 0 200 300]"});
}

// Gives -1 when the key is absent or its value is no integer, so an expected 0 also proves that
// the entry was written.
std::int64_t integer_at(const DocModel& model, ObjectRef ref, const char* key) {
  // The dictionary is kept in a local because get hands out a pointer that is read on the lines
  // after it.
  const pdf::Dictionary dict = dict_of(model, ref);
  const Object* value = dict.get(key);
  return value && value->as_integer() ? *value->as_integer() : -1;
}

// An absent key and a value that read_rect cannot read both give nullopt, so a comparison with a
// Rect fails for either.
std::optional<Rect> rect_at(const DocModel& model, ObjectRef ref, const char* key) {
  const pdf::Dictionary dict = dict_of(model, ref);
  const Object* value = dict.get(key);
  return value ? read_rect(model, *value) : std::nullopt;
}

TEST(PageTreeDelete, LowersCountsUpTheTreeAndKeepsTheLastPage) {
  DocModel model = load(kTwoLevels);
  // Index 1 is page B, object 5. It leaves the array in object 8, and both nodes above it lose
  // one: node 3 goes from 2 to 1, the root from 3 to 2.
  ASSERT_TRUE(doc_delete_page(model, 1));
  EXPECT_EQ(doc_page_list(model), (std::vector<ObjectRef>{{4, 0}, {6, 0}}));
  EXPECT_EQ(*doc_array(model, {8, 0}), (pdf::Array{Object(ObjectRef{4, 0})})) << "the indirect Kids array is rewritten";
  EXPECT_EQ(integer_at(model, {3, 0}, "Count"), 1);
  EXPECT_EQ(integer_at(model, {2, 0}, "Count"), 2);
  EXPECT_TRUE(model.document.find({5, 0})) << "the page object stays in the table";

  EXPECT_EQ(doc_delete_page(model, 2).error().message(), "page index 2 out of range (document has 2 pages)");
  // Removes page A, which leaves page C as the only page and the intermediate node without any.
  ASSERT_TRUE(doc_delete_page(model, 0));
  // A copy of the whole object table, so that a partial edit before the refusal would be noticed.
  const auto before = model.document.objects;
  // The message is the one for an empty document, although one page is still there.
  EXPECT_EQ(doc_delete_page(model, 0).error().message(), "document has no pages");
  EXPECT_EQ(model.document.objects, before) << "refusing the last page changes nothing";
}

TEST(PageTreeDelete, TwiceListedPageAndMissingCounts) {
  DocModel model = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>",
                         "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"});
  // Index 0 is object 3, which Kids names in two places. Both entries go, so [3 4 3] becomes [4]
  // and no second mention of the deleted page is left behind.
  ASSERT_TRUE(doc_delete_page(model, 0));
  EXPECT_EQ(*dict_of(model, {2, 0}).get("Kids"), Object(pdf::Array{Object(ObjectRef{4, 0})}));
  // Neither a negative number nor an absent entry: integer_at would give -1 for both.
  EXPECT_EQ(integer_at(model, {2, 0}, "Count"), 0) << "a missing Count ends at 0";
}

TEST(PageTreeDelete, LoopingParentChainEnds) {
  // The root names the intermediate node as its own parent: the walk up must stop.
  DocModel model = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 /Parent 3 0 R >>",
                         "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
                         "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 3 0 R >>"});
  ASSERT_TRUE(doc_delete_page(model, 0));
  // The chain runs 3, 2, 3 and so on. Each Count starts at 2 and must end at 1; a walk that went
  // round again would lower it further or never end.
  EXPECT_EQ(integer_at(model, {3, 0}, "Count"), 1);
  EXPECT_EQ(integer_at(model, {2, 0}, "Count"), 1) << "each node of the loop is lowered once";
  EXPECT_EQ(doc_page_list(model), (std::vector<ObjectRef>{{5, 0}}));
}

// A deleted page that a named destination and a link still name: MuPDF looks the link's page
// up through Parent and fails on a parent that no longer lists it ("kid not found").
TEST(PageTreeDelete, ADeletedPageStillNamedNamesNoParent) {
  ts::TempDir dir;
  const std::vector<std::uint8_t> original =
      ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(gone) [4 0 R /Fit]] >> >> >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>"},
                     {4, "<< /Type /Page /Parent 2 0 R >>"},
                     {5, "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Dest [4 0 R /Fit] >>"}});
  auto model = doc_load(original);
  ASSERT_TRUE(model);
  ASSERT_TRUE(doc_delete_page(*model, 1));
  // Without a Parent entry, a reader that follows the link to this page has no node to search for
  // it.
  EXPECT_EQ(dict_of(*model, {4, 0}).get("Parent"), nullptr);
  EXPECT_TRUE(model->document.find({4, 0})) << "the page object stays for the destinations";
  // The full save and the update write the file in different ways, and the dangling link must be
  // harmless to MuPDF in both.
  for (const bool incremental : {false, true}) {
    auto saved = incremental ? doc_save_incremental(*model) : doc_save_full(*model);
    ASSERT_TRUE(saved);
    ts::write_bytes(dir / "out.pdf", *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(dir / "out.pdf"));
    // Drawing as structured text makes MuPDF load the page together with its link, which is where
    // the lookup through Parent takes place.
    const auto drawn = ts::run_command(
        {"mutool", "draw", "-F", "stext", "-o", (dir / "out.txt").string(), (dir / "out.pdf").string()});
    EXPECT_EQ(drawn.exit_code, 0);
    // The error output is checked beside the exit code, so a complaint about the link's page fails
    // the test even if the run ends with 0.
    EXPECT_EQ(drawn.err.find("error"), std::string::npos) << drawn.err;
    EXPECT_EQ(ts::qpdf_page_count(dir / "out.pdf"), 1);
  }
}

TEST(PageTreeRotate, AddsToTheEffectiveRotation) {
  struct Case {
    std::string page_entries, root_entries;
    std::int32_t delta;
    // What the page's own Rotate must hold afterwards, brought into the range 0 to 270.
    std::int64_t stored;
  };
  // The old angle is first read as a right angle, then the delta is added and the sum wrapped. 270
  // + 180 is 450 and ends at 90. 45 and a name both read as 0, so adding 90 gives 90. 450 reads as
  // 90, and 90 - 450 is -360, which ends at 0. With 90 inherited from the root, the sum 180 goes
  // to the page and the root is not relied on.
  for (const Case& c : {Case{"", "", -90, 270}, Case{"", "/Rotate 90", 90, 180}, Case{"/Rotate 270", "", 180, 90},
                        Case{"", "", 720, 0}, Case{"/Rotate 45", "", 90, 90}, Case{"/Rotate -90", "", 0, 270},
                        Case{"/Rotate /Ninety", "", 90, 90}, Case{"/Rotate 450", "", -450, 0}}) {
    SCOPED_TRACE(c.page_entries + " " + c.root_entries + " delta " + std::to_string(c.delta));
    DocModel model = one_page(c.page_entries, c.root_entries);
    ASSERT_TRUE(doc_rotate_page(model, 0, c.delta));
    EXPECT_EQ(integer_at(model, {3, 0}, "Rotate"), c.stored) << "the page holds its own Rotate";
    EXPECT_EQ(*page_rotation(model, 0), c.stored);
  }
}

TEST(PageTreeRotate, RefusesAnglesThatAreNotRightAngles) {
  // The page starts at 90, so a change made before the angle is checked would show in the
  // comparison of the tables.
  for (std::int32_t delta : {45, -30, 1, 91}) {
    DocModel model = one_page("/Rotate 90");
    const auto before = model.document.objects;
    auto rotated = doc_rotate_page(model, 0, delta);
    ASSERT_FALSE(rotated);
    EXPECT_EQ(rotated.error().kind, DocError::Kind::BadRotation);
    EXPECT_EQ(rotated.error().message(),
              "page rotation must be a multiple of 90 degrees (got " + std::to_string(delta) + ")");
    EXPECT_EQ(model.document.objects, before);
  }
  DocModel empty = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // The angle is valid here, so the refusal comes from the page index alone.
  EXPECT_EQ(doc_rotate_page(empty, 0, 90).error().message(), "page index 0 out of range (document has 0 pages)");
  // An odd angle is lowered to the right angle below it: 300 holds three whole quarters and gives
  // 270, 45 holds none and gives 0.
  EXPECT_EQ(page_rotation(one_page("/Rotate 300"), 0).value(), 270);
  EXPECT_EQ(page_rotation(one_page("/Rotate 45"), 0).value(), 0);
}

TEST(PageTreeGeometry, MediaBoxReadingAndDefaults) {
  // The box expected when no usable MediaBox is found.
  const Rect letter{0, 0, 612, 792};
  struct Case {
    std::string page_entries, root_entries;
    Rect box;
  };
  // Too few numbers, names in place of numbers and a reference to a missing object all fall back
  // to the default. A reference is followed both for the whole array and for one element, where
  // object 4 supplies the 7. A broken box on the page hides the good one on the root, so the
  // result is the default and not 10 by 20. Swapped corners come back as written; putting them in
  // order is left to the visible box.
  for (const Case& c :
       {Case{"/MediaBox [0 0 100]", "", letter}, Case{"/MediaBox [/a /b /c /d]", "", letter},
        Case{"/MediaBox 99 0 R", "", letter}, Case{"/MediaBox [0 0 4 0 R 100]", "", {0, 0, 7, 100}},
        Case{"/MediaBox 5 0 R", "", {0, 0, 200, 300}}, Case{"", "/MediaBox [0 0 10 20]", {0, 0, 10, 20}},
        Case{"/MediaBox [0 0 1]", "/MediaBox [0 0 10 20]", letter}, Case{"", "", letter},
        Case{"/MediaBox [100 200 0 0]", "", {100, 200, 0, 0}}}) {
    SCOPED_TRACE(c.page_entries + " / " + c.root_entries);
    EXPECT_EQ(doc_page_media_box(one_page(c.page_entries, c.root_entries), 0).value(), c.box);
  }
}

TEST(PageTreeGeometry, VisibleBoxIsTheCropWithinTheMedia) {
  struct Case {
    std::string page_entries;
    Rect visible;
  };
  // The first crop is cut to the media box on three sides: -50 becomes 0, 700 becomes 612 and 900
  // becomes 792. A crop only half a unit wide, or one wholly outside the media box, is ignored and
  // the media box is used. In the third case both boxes have swapped corners and the result has
  // them in order.
  for (const Case& c : {Case{"/MediaBox [0 0 612 792] /CropBox [-50 100 700 900]", {0, 100, 612, 792}},
                        Case{"/MediaBox [0 0 612 792] /CropBox [10 10 10.5 500]", {0, 0, 612, 792}},
                        Case{"/MediaBox [612 792 0 0] /CropBox [300 400 100 200]", {100, 200, 300, 400}},
                        Case{"/MediaBox [0 0 612 792] /CropBox [700 0 800 100]", {0, 0, 612, 792}}}) {
    SCOPED_TRACE(c.page_entries);
    EXPECT_EQ(page_visible_box(one_page(c.page_entries), 0).value(), c.visible);
  }
}

TEST(PageTreeGeometry, FramesJoinRotationAndVisibleBoxForEveryPage) {
  DocModel model = load(kTwoLevels);
  // Entries are optional because a page without readable geometry keeps its place in the list as
  // nullopt, so that indexes still match the pages. Page C gets only Rotate from the root, and
  // since the root has no CropBox its frame is the whole MediaBox.
  const std::vector<std::optional<util::PageFrame>> expected = {
      util::PageFrame{90, {10, 10, 290, 390}},  // both inherited, from two levels
      util::PageFrame{0, {10, 10, 290, 390}},   // its own Rotate and MediaBox, the node's CropBox within it
      util::PageFrame{90, {0, 0, 612, 792}},
  };
  EXPECT_EQ(page_frames(model), expected);
  // The single-page call must agree with the list, since callers may use either one.
  for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(page_frame(model, i).value(), expected[i]) << i;
  EXPECT_EQ(page_frame(model, 3).error().message(), "page index 3 out of range (document has 3 pages)");

  // A page whose MediaBox would come from a parent that is not a dictionary has no frame; the
  // others keep theirs.
  DocModel broken = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Rotate -90 >>",
                          "<< /Type /Page /Parent 5 0 R >>", "42"});
  // Object 4 is found through the root's Kids, but its own Parent is the number 42, so the search
  // for a MediaBox fails there. The first page shows -90 read as 270.
  EXPECT_EQ(page_frames(broken),
            (std::vector<std::optional<util::PageFrame>>{util::PageFrame{270, {0, 0, 100, 200}}, std::nullopt}));
}

TEST(PageTreeCrop, DisplayedRectangleBecomesUserSpace) {
  struct Case {
    int rotate;
    // The request is in the page as displayed, measured from its lower left corner; the crop is
    // what must be stored in unrotated coordinates.
    Rect request, crop;
  };
  // At 90 the displayed lower left corner is the page's lower right. Displayed x runs along y, and
  // displayed y runs back from x = 612, so 0 to 200 becomes 412 to 612. At 180 both axes run back:
  // 612 - 100 is 512 and 792 - 200 is 592. At 270 displayed x runs back from y = 792, which gives
  // 692 to 792. 450 acts as 90, parts outside the page are cut off, and swapped corners are put in
  // order.
  for (const Case& c :
       {Case{90, {0, 0, 100, 200}, {412, 0, 612, 100}}, Case{180, {0, 0, 100, 200}, {512, 592, 612, 792}},
        Case{270, {0, 0, 100, 200}, {0, 692, 200, 792}}, Case{0, {0, 0, 100, 200}, {0, 0, 100, 200}},
        Case{0, {-50, -50, 100, 100}, {0, 0, 100, 100}}, Case{450, {0, 0, 100, 200}, {412, 0, 612, 100}},
        Case{0, {100, 200, 0, 0}, {0, 0, 100, 200}}}) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate));
    DocModel model = one_page("/MediaBox [0 0 612 792] /Rotate " + std::to_string(c.rotate));
    ASSERT_TRUE(doc_crop_page(model, 0, c.request));
    EXPECT_EQ(rect_at(model, {3, 0}, "CropBox"), c.crop);
  }
  DocModel cropped = one_page("/MediaBox [0 0 612 792] /CropBox [100 100 300 300]");
  // The page shows 100 to 300 on both axes, so 0 to 50 of the display is 100 to 150 in user space.
  // Cropping twice therefore narrows the view further.
  ASSERT_TRUE(doc_crop_page(cropped, 0, {0, 0, 50, 50}));
  EXPECT_EQ(rect_at(cropped, {3, 0}, "CropBox"), (Rect{100, 100, 150, 150})) << "measured from the visible box";

  // The first rectangle lies wholly to the right of the page. The second does overlap it, but half
  // a unit is too thin to count and gets the same message.
  for (Rect outside : {Rect{700, 0, 800, 100}, Rect{0, 0, 0.5f, 100}}) {
    DocModel model = one_page("/MediaBox [0 0 612 792]");
    auto result = doc_crop_page(model, 0, outside);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the crop rectangle does not overlap the visible page");
  }
}

TEST(PageTreeReorder, RefusesWhatIsNotAPermutation) {
  struct Case {
    std::vector<std::uint32_t> order;
    // The number of indices passed in, repeats included, as the message reports it.
    std::size_t got;
  };
  // In turn a repeated index with the right length, one index too few, an index past the end, and
  // each index present with one repeated.
  for (const Case& c : {Case{{0, 0, 2}, 3}, Case{{0, 1}, 2}, Case{{0, 1, 3}, 3}, Case{{0, 1, 2, 0}, 4}}) {
    DocModel model = load(kTwoLevels);
    auto result = doc_reorder_pages(model, c.order);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DocError::Kind::BadPermutation);
    EXPECT_EQ(result.error().message(), "reorder must be a permutation of every page index (got " +
                                            std::to_string(c.got) + " indices for 3 pages)");
  }
}

TEST(PageTreeReorder, FlattensAndKeepsInheritedAttributes) {
  // The order 0, 1, 2 moves nothing but must flatten the tree all the same.
  for (std::vector<std::uint32_t> order : {std::vector<std::uint32_t>{0, 1, 2}, std::vector<std::uint32_t>{2, 0, 1}}) {
    DocModel model = load(kTwoLevels);
    std::vector<Rect> boxes, visible;
    std::vector<std::int64_t> rotations;
    // The values are read before the edit and stored in the new order, so entry k belongs to the
    // page that ends up at place k.
    for (std::uint32_t old : order) {
      boxes.push_back(*doc_page_media_box(model, old));
      visible.push_back(*page_visible_box(model, old));
      rotations.push_back(*page_rotation(model, old));
    }
    const auto old_pages = doc_page_list(model);
    ASSERT_TRUE(doc_reorder_pages(model, order));
    const auto pages = doc_page_list(model);
    ASSERT_EQ(pages.size(), 3u);
    const pdf::Dictionary root = dict_of(model, {2, 0});
    EXPECT_EQ(root.get("Count")->as_integer() ? *root.get("Count")->as_integer() : -1, 3);
    for (std::size_t k = 0; k < order.size(); ++k) {
      SCOPED_TRACE(k);
      // Pages keep their object numbers, so links and destinations that name them still reach the
      // same page.
      EXPECT_EQ(pages[k], old_pages[order[k]]);
      EXPECT_EQ(*dict_of(model, pages[k]).get("Parent"), Object(ObjectRef{2, 0})) << "a direct child of the root";
      // The intermediate node no longer stands above A and B, so the boxes it held must now come
      // from the pages themselves.
      EXPECT_EQ(*doc_page_media_box(model, static_cast<std::uint32_t>(k)), boxes[k]);
      EXPECT_EQ(*page_visible_box(model, static_cast<std::uint32_t>(k)), visible[k]);
      EXPECT_EQ(*page_rotation(model, static_cast<std::uint32_t>(k)), rotations[k]);
      const pdf::Dictionary page = dict_of(model, pages[k]);
      const Object* resources = page.get("Resources");
      // The fonts were reachable only through the root's reference to object 9. The page must now
      // have a Resources dictionary written directly into it.
      ASSERT_TRUE(resources && resources->as_dict()) << "the page holds its fonts itself";
      EXPECT_TRUE(resources->as_dict()->contains("Font"));
    }
  }
}

// The same through poppler: without the copied resources the text of A and B would vanish.
TEST(PageTreeReorder, SavedFlatTreeShowsTheSamePages) {
  ts::TempDir dir;
  const std::vector<std::uint8_t> original = ts::build_pdf(kTwoLevels);
  ts::write_bytes(dir / "in.pdf", original);
  auto model = doc_load(original);
  ASSERT_TRUE(model);
  // Entry k is the old index, so the new pages read C, A, B.
  const std::vector<std::uint32_t> order{2, 0, 1};
  ASSERT_TRUE(doc_reorder_pages(*model, order));
  auto saved = doc_save_incremental(*model);
  ASSERT_TRUE(saved);
  ts::write_bytes(dir / "out.pdf", *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "in.pdf", dir / "out.pdf"));
  const auto before = checks::pdfinfo_boxes(dir / "in.pdf", 3);
  const auto after = checks::pdfinfo_boxes(dir / "out.pdf", 3);
  const auto texts = checks::page_texts(dir / "out.pdf");
  ASSERT_EQ(texts.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(after[k], before[order[k]]) << "page " << k + 1;
    // The text of a single page may run on past what page_texts keeps, so only the part of equal
    // length is compared.
    EXPECT_EQ(texts[k], ts::pdftotext(dir / "in.pdf", static_cast<int>(order[k]) + 1).substr(0, texts[k].size()));
    // The comparison above would also pass on an empty text, because it then compares no
    // characters. Looking for the letter rules that out.
    EXPECT_NE(texts[k].find(std::string("Page ") + "ABC"[order[k]]), std::string::npos) << texts[k];
  }
}

// Trees the page list walks short of other readers: a page 100 levels down (its size and
// fonts inherited from the root and a node on the way) beside a page under the root, and a page
// listed twice. The rebuilt tree lists what poppler lists, one level deep, and a saved copy
// shows the same pages with the same boxes and text.
TEST(PageTreeRebuild, TreesOtherReadersWalkFurtherBecomeOneLevel) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  auto content = [](const std::string& text) {
    return "<< /Length ? >>\nstream\nBT /F1 24 Tf 20 100 Td (" + text + ") Tj ET\nendstream";
  };
  // Page 3 hangs directly under the root. Page 4 is reached only through the chain of nodes 100 to
  // 199 built below, and has neither a size nor fonts of its own.
  std::vector<ts::NumberedObject> deep{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 100 0 R] /Count 2 /MediaBox [0 0 300 400] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>"},
      {4, "<< /Type /Page /Parent 199 0 R /Contents 7 0 R >>"},
      {5, font},
      {6, content("Top")},
      {7, content("Deep")}};
  // Each node has the next as its only kid. Node 100 has the root as its parent, and node 199 ends
  // the chain with page 4. Node 150 carries the fonts and a rotation, so these must be collected
  // from the middle of the chain while the size comes from the root.
  for (std::uint32_t n = 100; n < 200; ++n)
    deep.push_back({n, "<< /Type /Pages /Parent " + std::to_string(n == 100 ? 2 : n - 1) + " 0 R /Kids [" +
                           std::to_string(n == 199 ? 4 : n + 1) + " 0 R] /Count 1" +
                           (n == 150 ? " /Resources << /Font << /F1 5 0 R >> >> /Rotate 90" : "") + " >>"});
  // Kids names page 3 twice, so a reader that follows each entry shows three pages made from two
  // objects.
  const std::vector<ts::NumberedObject> repeated{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /Resources << /Font << /F1 5 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 7 0 R >>"},
      {5, font},
      {6, content("Twice")},
      {7, content("Once")}};
  struct Case {
    const char* name;
    std::vector<ts::NumberedObject> objects;
    // The reason the page list is expected to report for leaving something out.
    pdf::PageTreeSkips skipped;
    // The deep tree lists only the top page. The other lists two, because the second mention of
    // page 3 is passed over.
    std::size_t listed;  // by the page list before
    // What each page must show after the rebuild, in order. Its length is also the expected page
    // count.
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"a page 100 levels down", deep, {.too_deep = true}, 1, {"Top", "Deep"}},
      {"a page listed twice", repeated, {.repeated_page = true}, 2, {"Twice", "Twice", "Once"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::TempDir dir;
    const std::vector<std::uint8_t> original = ts::build_pdf(c.objects);
    ts::write_bytes(dir / "in.pdf", original);
    DocModel model = load_bytes(original);
    // Filled in by the call below through the pointer. The count alone would not tell why a page
    // is absent.
    pdf::PageTreeSkips skips;
    EXPECT_EQ(shown_page_frames(model, &skips).size(), c.listed);
    EXPECT_EQ(skips.too_deep, c.skipped.too_deep);
    EXPECT_EQ(skips.repeated_page, c.skipped.repeated_page);

    auto rebuilt = doc_rebuild_page_tree(model);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message();
    EXPECT_EQ(*rebuilt, c.texts.size());
    const std::vector<ObjectRef> pages = doc_page_list(model);
    ASSERT_EQ(pages.size(), c.texts.size());
    // A page object has one Parent and one place, so the second mention of page 3 must have become
    // a separate object.
    EXPECT_EQ(std::set<ObjectRef>(pages.begin(), pages.end()).size(), pages.size())
        << "every page an object of its own";
    for (ObjectRef page : pages) EXPECT_EQ(*dict_of(model, page).get("Parent"), Object(ObjectRef{2, 0}));
    // Reading the rebuilt tree must leave nothing out: it is neither too deep nor does it repeat a
    // page.
    pdf::PageTreeSkips after;
    shown_page_frames(model, &after);
    EXPECT_FALSE(after.any());

    auto saved = doc_save_full(model);
    ASSERT_TRUE(saved) << saved.error().message();
    ts::write_bytes(dir / "out.pdf", *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(dir / "out.pdf"));
    const int count = static_cast<int>(c.texts.size());
    // The expected boxes come from the input as poppler reads it, including the pages that the
    // model's own list passed over.
    const auto boxes = checks::pdfinfo_boxes(dir / "in.pdf", count);
    // If poppler gave nothing for a page in both files, the comparison below would pass on two
    // blanks.
    for (const auto& box : boxes) EXPECT_FALSE(box.size.empty()) << "poppler walks the whole tree";
    EXPECT_EQ(checks::pdfinfo_boxes(dir / "out.pdf", count), boxes);
    const auto texts = checks::page_texts(dir / "out.pdf");
    ASSERT_EQ(texts.size(), c.texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_NE(texts[k].find(c.texts[k]), std::string::npos) << texts[k];
  }
}

TEST(PageTreeInsert, BlankPagesTakeTheGeometryOfTheirNeighbour) {
  DocModel model = load(kTwoLevels);
  // Page B has its own MediaBox and Rotate 0, and inherits the CropBox.
  auto index = doc_insert_blank_page(model, 1, true);
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, 2u);
  const auto pages = doc_page_list(model);
  ASSERT_EQ(pages.size(), 4u);
  const ObjectRef blank = pages[2];
  // Page B is the last kid of node 3, so the blank goes behind it in object 8 and not into the
  // root's Kids.
  EXPECT_EQ(*doc_array(model, {8, 0}), (pdf::Array{Object(ObjectRef{4, 0}), Object(ObjectRef{5, 0}), Object(blank)}))
      << "appended to the parent's indirect Kids";
  // Both nodes above the new page gain one: node 3 goes from 2 to 3, the root from 3 to 4.
  EXPECT_EQ(integer_at(model, {3, 0}, "Count"), 3);
  EXPECT_EQ(integer_at(model, {2, 0}, "Count"), 4);
  const pdf::Dictionary page = dict_of(model, blank);
  EXPECT_EQ(rect_at(model, blank, "MediaBox"), (Rect{0, 0, 500, 500}));
  // Page B only inherits this box, but the new page gets it written into its own dictionary.
  EXPECT_EQ(rect_at(model, blank, "CropBox"), (Rect{10, 10, 290, 390}));
  // The root says Rotate 90, and page B overrides that with its own 0.
  EXPECT_FALSE(page.contains("Rotate")) << "rotation 0 is not written";
  EXPECT_FALSE(page.contains("Contents"));
  // An empty dictionary of its own keeps the blank page from inheriting the root's fonts.
  EXPECT_EQ(*page.get("Resources"), Object(pdf::Dictionary{}));

  // Inserting before page 0 returns 0, the place of the new page, and moves page A to index 1.
  EXPECT_EQ(doc_insert_blank_page(model, 0, false).value(), 0u);
  EXPECT_EQ(doc_page_list(model)[1], (ObjectRef{4, 0}));

  // The rotation is the page's own, the CropBox comes from the root, and no MediaBox exists, so
  // the blank gets the default size written out.
  DocModel rotated = one_page("/Rotate 270", "/CropBox [5 5 100 100]");
  ASSERT_TRUE(doc_insert_blank_page(rotated, 0, true));
  const ObjectRef added = doc_page_list(rotated)[1];
  EXPECT_EQ(integer_at(rotated, added, "Rotate"), 270);
  EXPECT_EQ(rect_at(rotated, added, "CropBox"), (Rect{5, 5, 100, 100}));
  EXPECT_EQ(rect_at(rotated, added, "MediaBox"), (Rect{0, 0, 612, 792}));
}

TEST(PageTreeInsert, NeedsTheReferencePageInItsParent) {
  DocModel model = one_page("");
  const ObjectRef stray = doc_add_object(model, Object(pdf::Dictionary{}));
  const ObjectRef other = doc_add_object(model, Object(pdf::Dictionary{}));
  // The first refusal: the reference page has no Parent entry, so there is no node to insert into.
  EXPECT_EQ(insert_page_next_to(model, stray, other, true).error().kind, DocError::Kind::NoPagesRoot);
  auto dict = dict_of(model, stray);
  // Now Parent names the root, but the root's Kids still lists only object 3. Without an entry for
  // the reference page there is no position to insert at, and the refusal is the same.
  dict.set("Parent", Object(ObjectRef{2, 0}));
  doc_set_object(model, stray, Object(dict));
  EXPECT_EQ(insert_page_next_to(model, stray, other, true).error().message(), "document has no root Pages object");
}

TEST(PageTreeCount, CountsAndRefusesEmptyDocuments) {
  EXPECT_EQ(doc_page_count(load(kTwoLevels)).value(), 3u);
  DocModel empty = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // An empty document is an error and not a count of 0, so a caller that gets a value has at least
  // one page.
  EXPECT_EQ(doc_page_count(empty).error().message(), "document has no pages");
  EXPECT_EQ(doc_page_lookup(load(kTwoLevels), 2).value(), (ObjectRef{6, 0}));
  EXPECT_EQ(doc_page_lookup(one_page(""), 1).error().message(), "page index 1 out of range (document has 1 pages)");
}

// A lookup answers what the page operations find by walking the tree, and keeps answering
// while pages change what they draw.
TEST(PageLookup, AnswersAsThePageTreeDoes) {
  DocModel model = load(kTwoLevels);
  // Built once here and used for the rest of the test, also after the content of a page has been
  // replaced.
  const PageLookup pages(model);
  ASSERT_EQ(pages.count(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pages.page(i).value(), doc_page_lookup(model, i).value());
    EXPECT_EQ(Object(doc_page_resources(model, pages, i).value()), Object(doc_page_resources(model, i).value()));
  }
  EXPECT_EQ(pages.page(3).error().message(), "page index 3 out of range (document has 3 pages)");
  // The call that takes the lookup must refuse a bad index with the same words as the one that
  // walks the tree.
  EXPECT_EQ(doc_page_resources(model, pages, 3).error().message(), doc_page_resources(model, 3).error().message());

  const std::string content = "0 0 m";
  // Replacing content changes what a page draws but not where it stands in the tree, so the lookup
  // made earlier still names the right object.
  ASSERT_TRUE(doc_replace_page_content(model, pages, 1,
                                       {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
  const auto streams = doc_page_content_streams(model, pages, 1).value();
  // One side goes through the old lookup and the other walks the tree afresh, so a stale answer
  // would differ here.
  EXPECT_EQ(streams, doc_page_content_streams(model, 1).value());
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(doc_page_content(model, 1).value(), pdf::Bytes(content.begin(), content.end()));
}

// The numbers answer a page's index the way the list gives it: the first place of a page the
// tree lists twice, and nothing for an object that is no page or a page the tree leaves out.
TEST(PageNumbers, AnswerEachPagesIndex) {
  // The object numbers are out of order, object 4 appears at 1 and 3, and object 6 has generation
  // 1, so neither sorting nor the number alone can give the right answer.
  const std::vector<ObjectRef> pages = {{9, 0}, {4, 0}, {6, 1}, {4, 0}, {5, 0}};
  const PageNumbers numbers(pages);
  struct Case {
    ObjectRef page;
    std::optional<std::uint32_t> index;
  };
  // Object 4 answers 1 and not 3, while object 5 answers 4 because the repeat still takes up a
  // place. Object 6 with generation 0 is a different object from the one listed. Numbers 1 and 10
  // lie below and above those in the list.
  for (const Case& c : {Case{{9, 0}, 0}, Case{{4, 0}, 1}, Case{{6, 1}, 2}, Case{{5, 0}, 4}, Case{{6, 0}, std::nullopt},
                        Case{{1, 0}, std::nullopt}, Case{{10, 0}, std::nullopt}})
    EXPECT_EQ(numbers.index_of(c.page), c.index) << c.page.number << " " << c.page.generation;
  // An empty list must answer nothing without reading any entry.
  EXPECT_EQ(PageNumbers({}).index_of({1, 0}), std::nullopt);
}

}  // namespace
}  // namespace vellum::doc
