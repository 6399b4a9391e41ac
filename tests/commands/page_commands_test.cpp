// Page organisation through the driver, on corpus copies: every edit answers a new handle
// with the edit committed; every file written passes qpdf's check with no more than its
// source's warnings, and pdfinfo and pdftotext see what the reply says.

#include <nlohmann/json.hpp>

#include <sstream>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

// Thirty Letter pages reading "Potato 0 new", "Potato 1", ... "Potato 29", in three revisions.
constexpr const char* kPotatoes = "incremental/qpdf-append-page-content.pdf";

// The first line of each page's text.
std::vector<std::string> page_labels(const std::filesystem::path& file) {
  // pdftotext ends each page with a form feed, so splitting on it gives one entry per page and
  // none after the last. A blank page yields "", and a page without a newline is taken whole.
  std::vector<std::string> labels;
  std::istringstream pages(pdftotext(file));
  std::string page;
  while (std::getline(pages, page, '\f')) labels.push_back(page.substr(0, page.find('\n')));
  return labels;
}

// Expected labels in the order given. Only 0 has a special text: {0, 1} gives "Potato 0 new",
// "Potato 1".
std::vector<std::string> potatoes(std::initializer_list<int> numbers) {
  std::vector<std::string> labels;
  for (int n : numbers) labels.push_back(n == 0 ? "Potato 0 new" : "Potato " + std::to_string(n));
  return labels;
}

// Each test calls open_copy first, because save_copy compares with the `source` it sets, then
// passes the handle from one reply into the next edit.
class PageCommandsTest : public CommandsTest {
 protected:
  // Opens a copy of a corpus file; `source` keeps the untouched bytes for qpdf's rule.
  json open_copy(const std::string& relative) {
    // The second copy is taken before the document is opened, so nothing done through the driver
    // touches it. The prefix keeps the two names apart in one folder.
    path = copy(relative);
    source = folder / ("source-" + path.filename().string());
    std::filesystem::copy_file(path, source);
    return open(path);
  }

  // An edit's reply: a new handle, the change committed and undoable.
  json edit(const std::string& command, json args) {
    // args must hold a numeric "handle": a missing key would read as null, and converting that to
    // a number throws.
    const std::uint64_t before = args["handle"];
    json info = driver.ok(command, args);
    // The named fields exist only on an object; indexing an array or a string by name would throw
    // and hide the real reply.
    if (info.is_object()) {
      EXPECT_NE(handle_of(info), before) << command;
      EXPECT_EQ(info["is_dirty"], true) << command;
      EXPECT_EQ(info["can_undo"], true) << command;
    }
    return info;
  }

  // Saves the document under a new name and checks that file against the reply.
  std::filesystem::path save_copy(json info, const std::string& name) {
    // The reply to the save is used only for comparison. Callers go on with the handle they passed
    // in, so the tests also rely on that handle still working after a save.
    const auto target = folder / name;
    json saved = driver.ok("save_document_as", {{"handle", handle_of(info)}, {"path", target.string()}});
    // Saving must not change the geometry that the edit already reported.
    EXPECT_EQ(saved["page_sizes"], info["page_sizes"]);
    EXPECT_TRUE(passes_qpdf_check(source, target)) << name;
    EXPECT_TRUE(pdfinfo_matches(target, saved)) << name;
    return target;
  }

  // The copy the driver opens, set by open_copy.
  std::filesystem::path path;
  // The yardstick for warnings: a written file may have no more of them than this one.
  std::filesystem::path source;
};

TEST_F(PageCommandsTest, RotateAndCrop) {
  json opened = open_copy(kFourPages);
  // A reference into `opened`, which therefore stays unassigned; later replies go to `info`, so
  // this remains the size before any edit.
  const json& size = opened["page_sizes"][0];

  // Duplicates and order do not matter; the rotated pages report turned sizes and their turn.
  EXPECT_EQ(size["rotation"], 0);
  // The box is left, bottom, right, top; on this uncropped page it starts at the origin and spans
  // the full size.
  EXPECT_EQ(size["box"], json({0.0, 0.0, size["width"], size["height"]}));
  json info =
      edit("rotate_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {2, 0, 2}}, {"deltaDegrees", 90}});
  // A quarter turn swaps width and height but leaves the box in unturned page coordinates: a 612
  // by 792 page would report 792 by 612 with the box still 0, 0, 612, 792.
  EXPECT_EQ(info["page_sizes"][0],
            json({{"width", size["height"]}, {"height", size["width"]}, {"rotation", 90}, {"box", size["box"]}}));
  EXPECT_EQ(info["page_sizes"][1], size);
  // Index 2 was listed twice. Turning it twice would give 180 degrees and unswapped sides, so
  // equality with page 0 proves it was turned once.
  EXPECT_EQ(info["page_sizes"][2], info["page_sizes"][0]);
  info = edit("rotate_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 3}, {"deltaDegrees", -90}});
  auto file = save_copy(info, "rotated.pdf");
  auto pages = pdfinfo_pages(file);
  EXPECT_EQ(pages[0].rotation, 90);
  EXPECT_EQ(pages[1].rotation, 0);
  EXPECT_EQ(pages[2].rotation, 90);
  // Rotation is written as a value from 0 to 270, so -90 from 0 becomes 270.
  EXPECT_EQ(pages[3].rotation, 270);
  EXPECT_EQ(driver.err("rotate_pages_cmd",
                       {{"handle", handle_of(info)}, {"pageIndices", json::array()}, {"deltaDegrees", 90}}),
            json({{"Doc", "no pages selected"}}));

  // Cropping the unrotated page 1 to a box inside it.
  info = edit("crop_pages_cmd", {{"handle", handle_of(info)}, {"pageIndices", {1}}, {"rect", {50, 60, 350, 460}}});
  // The size follows from the rectangle's corners: 350 - 50 = 300 wide and 460 - 60 = 400 high.
  EXPECT_EQ(info["page_sizes"][1],
            json({{"width", 300.0}, {"height", 400.0}, {"rotation", 0}, {"box", {50.0, 60.0, 350.0, 460.0}}}));
  // This rectangle reaches outside the crop just made. Clipping it to that crop would leave 150 by
  // 40, so the full 200 by 100 shows that the new box replaces the old one.
  info = edit("set_crop_box_cmd", {{"handle", handle_of(info)}, {"pageIndex", 1}, {"rect", {0, 0, 200, 100}}});
  EXPECT_EQ(info["page_sizes"][1],
            json({{"width", 200.0}, {"height", 100.0}, {"rotation", 0}, {"box", {0.0, 0.0, 200.0, 100.0}}}));
  save_copy(info, "cropped.pdf");
  EXPECT_EQ(driver.err("crop_pages_cmd",
                       {{"handle", handle_of(info)}, {"pageIndices", {1}}, {"rect", {5000, 5000, 6000, 6000}}}),
            json({{"Doc", "the crop rectangle does not overlap the visible page"}}));
}

TEST_F(PageCommandsTest, DeleteDuplicateAndInsert) {
  json opened = open_copy(kPotatoes);
  // Indices name positions before the edit and the repeated 2 counts once: 30 - 3 = 27 pages,
  // Potato 1 and 3 to 28.
  json info = edit("delete_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {29, 2, 0, 2}}});
  EXPECT_EQ(info["page_count"], 27);
  // Index 0 is now Potato 1, which leaves 3 to 28.
  info = edit("delete_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 0}});
  EXPECT_EQ(info["page_count"], 26);
  // Each copy lands right behind its original whatever the order of the indices, giving 3, 3, 4,
  // 4, 5 and so on.
  info = edit("duplicate_pages_cmd", {{"handle", handle_of(info)}, {"pageIndices", {1, 0}}});
  EXPECT_EQ(info["page_count"], 28);
  info = edit("insert_blank_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 0}, {"after", false}});
  // The blank in front made 29 pages, so 28 is the last index and this blank goes to the very end.
  info = edit("insert_blank_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 28}, {"after", true}});
  EXPECT_EQ(info["page_count"], 30);
  const auto file = save_copy(info, "edited.pdf");
  const auto labels = page_labels(file);
  // An assertion that stops the test, since the lines below index up to 29.
  ASSERT_EQ(labels.size(), 30u);
  EXPECT_EQ(labels[0], "");
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.begin() + 6), potatoes({3, 3, 4, 4, 5}));
  EXPECT_EQ(labels[28], "Potato 28");
  EXPECT_EQ(labels[29], "");

  EXPECT_EQ(driver.err("delete_pages_cmd", {{"handle", handle_of(info)}, {"pageIndices", json::array()}}),
            json({{"Doc", "no pages selected"}}));
  // Selecting all 30 pages would leave an empty document, which is refused.
  json every = json::array();
  for (int i = 0; i < 30; ++i) every.push_back(i);
  EXPECT_EQ(driver.err("delete_pages_cmd", {{"handle", handle_of(info)}, {"pageIndices", every}}),
            json({{"Doc", "a document has to keep at least one page"}}));
}

TEST_F(PageCommandsTest, ReorderMoveAndUndo) {
  json opened = open_copy(kPotatoes);
  json order = json::array();
  // Entry i names the page that goes to position i: 29 first, 0 last.
  for (int i = 29; i >= 0; --i) order.push_back(i);
  json info = edit("reorder_pages_cmd", {{"handle", handle_of(opened)}, {"newOrder", order}});
  auto labels = page_labels(save_copy(info, "reversed.pdf"));
  ASSERT_EQ(labels.size(), 30u);
  EXPECT_EQ(labels[0], "Potato 29");
  EXPECT_EQ(labels[29], "Potato 0 new");
  EXPECT_EQ(driver.err("reorder_pages_cmd", {{"handle", handle_of(info)}, {"newOrder", {0, 1}}}),
            json({{"Doc", "reorder must be a permutation of every page index (got 2 indices for 30 pages)"}}));

  // In the reversed file index 1 is Potato 28 and index 28 is Potato 1. Moving them outwards swaps
  // each with its neighbour, so the file begins 28, 29 and ends 0, 1.
  info = edit("move_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 1}, {"direction", "Up"}});
  info = edit("move_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 28}, {"direction", "Down"}});
  labels = page_labels(save_copy(info, "moved.pdf"));
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 2), potatoes({28, 29}));
  EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()), potatoes({0, 1}));

  // At the edge the order stays, but the edit is still committed, and undo takes it back.
  json edge = edit("move_page_cmd", {{"handle", handle_of(info)}, {"pageIndex", 0}, {"direction", "Up"}});
  EXPECT_EQ(page_labels(save_copy(edge, "edge.pdf")), labels);
  json undone = driver.ok("undo_cmd", {{"handle", handle_of(edge)}});
  // The labels are the same before and after this undo, so can_redo is what shows that an edit was
  // taken back.
  EXPECT_EQ(undone["can_redo"], true);
  EXPECT_EQ(page_labels(save_copy(undone, "undone.pdf")), labels);
  EXPECT_EQ(driver.err("move_page_cmd", {{"handle", handle_of(undone)}, {"pageIndex", 30}, {"direction", "Up"}}),
            json({{"Doc", "page index 30 out of range (document has 30 pages)"}}));
}

TEST_F(PageCommandsTest, ExtractSplitAndMerge) {
  json opened = open_copy(kPotatoes);
  // An unsaved edit is part of what extract, split and merge read.
  json edited = edit("rotate_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {1}}, {"deltaDegrees", 90}});
  // Extract, split and merge leave this document open under the same handle, so it serves until
  // the close near the end.
  const auto handle = handle_of(edited);

  const auto extracted = folder / "extract.pdf";
  json part =
      driver.ok("extract_pages_cmd",
                {{"request", {{"handle", handle}, {"pageIndices", {1, 5}}, {"outputPath", extracted.string()}}}});
  EXPECT_EQ(part["page_count"], 2);
  EXPECT_EQ(part["file_path"], extracted.string());
  EXPECT_NE(handle_of(part), handle);
  EXPECT_TRUE(passes_qpdf_check(source, extracted));
  EXPECT_TRUE(pdfinfo_matches(extracted, part));
  EXPECT_EQ(page_labels(extracted), potatoes({1, 5}));
  // The extract's first page is the source's index 1, the one turned but never saved.
  EXPECT_EQ(pdfinfo_pages(extracted).at(0).rotation, 90);
  // A request may also be an array with its fields in order: handle, indices, output path.
  EXPECT_EQ(driver.err("extract_pages_cmd", {{"request", {handle, json::array(), (folder / "none.pdf").string()}}}),
            json({{"Doc", "extract requires at least one selected page"}}));

  EXPECT_EQ(driver.ok("plan_split_cmd", {{"pageCount", 5}, {"mode", {{"kind", "everyN"}, {"n", 2}}}}),
            json::parse("[[0,1],[2,3],[4]]"));
  // Each index starts a new part and their order does not matter: cuts at 1 and 3 give 0, then 1
  // to 2, then 3 to 4.
  EXPECT_EQ(driver.ok("plan_split_cmd", {{"pageCount", 5}, {"mode", {"atPages", {3, 1}}}}),
            json::parse("[[0],[1,2],[3,4]]"));
  // Ranges count pages from one and are separated by commas or semicolons. The third, 10-30, holds
  // 30 - 10 + 1 = 21 pages.
  EXPECT_EQ(driver.ok("plan_split_cmd", {{"pageCount", 30}, {"mode", {"ranges", "1-3, 4; 10-30"}}})[2].size(), 21u);
  EXPECT_EQ(driver.err("plan_split_cmd", {{"pageCount", 5}, {"mode", {"everyN", 0}}}),
            json({{"Doc", "a part needs at least one page"}}));
  // Five pages have indices 0 to 4, so a cut at 5 is already outside.
  EXPECT_EQ(driver.err("plan_split_cmd", {{"pageCount", 5}, {"mode", {"atPages", {5}}}}),
            json({{"Doc", "page index 5 out of range (document has 5 pages)"}}));

  const auto parts_folder = folder / "parts";
  std::filesystem::create_directory(parts_folder);
  json split = driver.ok("split_document_cmd", {{"request", {handle, {"everyN", 12}, parts_folder.string()}}});
  ASSERT_EQ(split["files"].size(), 3u);
  // 30 pages in twelves leave a shorter last part of 6, which starts at index 24.
  const std::vector<int> counts = {12, 12, 6};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::filesystem::path file = split["files"][i].get<std::string>();
    EXPECT_EQ(file.parent_path(), parts_folder);
    EXPECT_TRUE(passes_qpdf_check(source, file));
    EXPECT_EQ(qpdf_page_count(file), counts[i]);
  }
  EXPECT_EQ(page_labels(split["files"][2].get<std::string>()).front(), "Potato 24");
  // Splitting again never overwrites: the names taken get a number.
  json again = driver.ok("split_document_cmd", {{"request", {handle, {"everyN", 12}, parts_folder.string()}}});
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(again["files"][i], split["files"][i]);
  // Three files from each split: none was replaced and nothing else was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parts_folder), std::filesystem::directory_iterator()), 6);

  const auto merged_path = folder / "merged.pdf";
  json merged = driver.ok(
      "merge_documents_cmd",
      {{"request",
        {{"openHandle", handle}, {"sourcePaths", {extracted.string()}}, {"outputPath", merged_path.string()}}}});
  // The open document's 30 pages come first, then the extract's 2, so the merged file ends with
  // Potato 29, 1, 5.
  EXPECT_EQ(merged["page_count"], 32);
  EXPECT_TRUE(passes_qpdf_check(source, merged_path));
  EXPECT_TRUE(pdfinfo_matches(merged_path, merged));
  const auto labels = page_labels(merged_path);
  EXPECT_EQ(std::vector<std::string>(labels.end() - 3, labels.end()), potatoes({29, 1, 5}));

  // The closed document cannot head a merge; nothing is written.
  driver.ok("close_document", {{"handle", handle}});
  const auto refused = folder / "refused.pdf";
  EXPECT_EQ(driver.err("merge_documents_cmd", {{"request", {handle, {extracted.string()}, refused.string()}}}),
            json({{"UnknownHandle", handle}}));
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
}  // namespace vellum::testsupport
