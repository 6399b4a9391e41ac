// The text-editing commands through the driver: the request records' reading rules, the index
// checks, the handle an edit replaces, and undo back to the exact bytes.

#include <nlohmann/json.hpp>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

constexpr const char* kSimple = "plain/pdfminer-simple1.pdf";

TEST_F(CommandsTest, TextEditRequestsAreReadByTheRecordRules) {
  const auto handle = handle_of(open(copy(kSimple)));
  struct Case {
    const char* command;
    json request;
    std::string error;  // the rejection text
  };
  const std::string edit = "invalid args `request` for command `edit_text_run_cmd`: ";
  const Case cases[] = {
      {"edit_text_run_cmd", {{"handle", handle}, {"pageIndex", 0}, {"runIndex", 3}}, edit + "missing field `newText`"},
      {"edit_text_run_cmd",
       {{"handle", handle}, {"pageIndex", 0}, {"runIndex", -1}, {"newText", ""}},
       edit + "invalid value: integer `-1`, expected usize"},
      {"edit_text_run_cmd",
       {{"handle", handle}, {"pageIndex", 4294967296}, {"runIndex", 0}, {"newText", ""}},
       edit + "invalid value: integer `4294967296`, expected u32"},
      {"edit_text_run_cmd",
       {{"handle", handle}, {"pageIndex", 0}, {"runIndex", 3.0}, {"newText", ""}},
       edit + "invalid type: floating point `3.0`, expected usize"},
      {"edit_text_run_cmd",
       {handle, 0, 3},
       edit + "invalid length 3, expected struct EditTextRunRequest with 4 elements"},
      {"edit_text_run_cmd", {handle, 0, 3, "", 1}, edit + "invalid length 5, expected fewer elements in array"},
      {"edit_paragraph_cmd",
       {handle, 0},
       "invalid args `request` for command `edit_paragraph_cmd`: invalid length 2, "
       "expected struct EditParagraphRequest with 4 elements"},
      {"move_text_run_cmd",
       {handle, 0, 0, 1},
       "invalid args `request` for command `move_text_run_cmd`: invalid length "
       "4, expected struct MoveTextRunRequest with 5 elements"},
      {"move_image_cmd",
       {{"handle", handle}, {"pageIndex", 0}, {"dx", 1}, {"dy", 1}},
       "invalid args `request` for command `move_image_cmd`: missing field `placementIndex`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(driver.err(c.command, {{"request", c.request}}), json(c.error));
  }
}

TEST_F(CommandsTest, TextEditIndicesAndHandles) {
  const auto path = copy(kSimple);
  const auto original = read_bytes(path);
  const json info = open(path);
  const auto handle = handle_of(info);
  const json runs = driver.ok("list_text_runs_cmd", {{"handle", handle}, {"pageIndex", 0}});
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0]["text"], "Hello World");
  EXPECT_EQ(runs[0]["fontFamily"], "Helvetica");
  EXPECT_TRUE(runs[0].contains("color") && runs[0]["color"].is_null());
  EXPECT_EQ(driver.ok("list_paragraphs_cmd", {{"handle", handle}, {"pageIndex", 0}}), json::array());
  EXPECT_EQ(driver.ok("list_image_placements_cmd", {{"handle", handle}, {"pageIndex", 0}}), json::array());
  EXPECT_EQ(driver.err("list_text_runs_cmd", {{"handle", handle}, {"pageIndex", 9}}),
            json({{"Doc", "page index 9 out of range (document has 1 pages)"}}));

  // An index equal to the count, and one past 32 bits, are out of range; nothing changes.
  EXPECT_EQ(driver.err("edit_text_run_cmd", {{"request", {handle, 0, 4, "x"}}}),
            json({{"Doc", "run index 4 out of range (4 runs on this page)"}}));
  EXPECT_EQ(driver.err("move_text_run_cmd", {{"request", {handle, 0, 4294967296ull, 1, 1}}}),
            json({{"Doc", "run index 4294967296 out of range (4 runs on this page)"}}));
  EXPECT_EQ(driver.err("move_image_cmd", {{"request", {handle, 0, 0, 1, 1}}}),
            json({{"Doc", "placement index 0 out of range (0 images on this page)"}}));
  EXPECT_EQ(driver.err("edit_paragraph_cmd", {{"request", {handle, 0, 0, "x"}}}),
            json({{"Doc", "paragraph index 0 out of range (0 paragraphs on this page)"}}));
  // A refusal the page words itself comes as its kind, with the characters it names.
  EXPECT_EQ(driver.err("edit_text_run_cmd", {{"request", {handle, 0, 0, "\u0142"}}}),
            json({{"TextEdit",
                   {{"reason", "missingCharacters"},
                    {"text",
                     "the standard PDF fonts have no character for: \u0142 (without an embedded font, text is "
                     "limited to the Western European characters of WinAnsiEncoding)"},
                    {"characters", "\u0142"}}}}));

  // Asked before an edit: what a standard face would draw, with the edit's own refusals; the
  // handle stays.
  EXPECT_EQ(driver.ok("check_text_run_edit_cmd", {{"request", {handle, 0, 0, "H\u00E9llo"}}}),
            json({{"fallbackFonts", json::array()}, {"fallbackCharacters", ""}}));
  EXPECT_EQ(driver.err("check_text_run_edit_cmd", {{"request", {handle, 0, 0, "\u0142"}}}),
            driver.err("edit_text_run_cmd", {{"request", {handle, 0, 0, "\u0142"}}}));
  EXPECT_EQ(driver.err("check_text_run_edit_cmd", {{"request", {handle, 0, 4, "x"}}}),
            json({{"Doc", "run index 4 out of range (4 runs on this page)"}}));
  EXPECT_EQ(driver.err("check_paragraph_edit_cmd", {{"request", {handle, 0, 0, "x"}}}),
            json({{"Doc", "paragraph index 0 out of range (0 paragraphs on this page)"}}));

  // An edit answers a new handle; the old one is gone. "dx": 5 and 5.0 read alike.
  const json edited = driver.ok(
      "edit_text_run_cmd",
      {{"request",
        {{"handle", handle}, {"pageIndex", 0}, {"runIndex", 0}, {"newText", "H\u00E9llo"}, {"ignored", true}}}});
  EXPECT_NE(handle_of(edited), handle);
  EXPECT_EQ(edited["is_dirty"], true);
  EXPECT_EQ(edited["can_undo"], true);
  EXPECT_EQ(driver.err("list_text_runs_cmd", {{"handle", handle}, {"pageIndex", 0}}),
            json({{"UnknownHandle", handle}}));
  // The edited run stays first (Helvetica's standard widths measure it in its place); moved, it
  // is drawn last.
  const json moved = driver.ok("move_text_run_cmd", {{"request", {handle_of(edited), 0, 0, 5, -4.0}}});
  const json listed = driver.ok("list_text_runs_cmd", {{"handle", handle_of(moved)}, {"pageIndex", 0}});
  EXPECT_EQ(listed.back()["text"], "H\u00E9llo");
  EXPECT_EQ(listed.back()["baseline"], runs[0]["baseline"].get<double>() - 4);

  // Undo twice: the working copy holds the original bytes again.
  json undone = driver.ok("undo_cmd", {{"handle", handle_of(moved)}});
  undone = driver.ok("undo_cmd", {{"handle", handle_of(undone)}});
  const auto saved = folder / "undone.pdf";
  driver.ok("save_document_as", {{"handle", handle_of(undone)}, {"path", saved.string()}});
  EXPECT_EQ(read_bytes(saved), original);
}

}  // namespace
}  // namespace vellum::testsupport
