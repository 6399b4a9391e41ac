// Opening, saving, saving as, closing, undo and redo through the driver, on corpus copies.

#include <nlohmann/json.hpp>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;


TEST_F(CommandsTest, DocumentLifeCycle) {
  const auto path = copy(kFourPages);
  const auto original = folder / "original.pdf";
  std::filesystem::copy_file(path, original);

  json opened = open(path);
  EXPECT_EQ(opened["page_count"], 4);
  EXPECT_EQ(opened["file_path"], path.string());
  EXPECT_EQ(opened["is_dirty"], false);
  EXPECT_EQ(opened["can_undo"], false);
  EXPECT_EQ(opened["can_redo"], false);
  EXPECT_TRUE(pdfinfo_matches(path, opened));
  // Keys in their order, snake_case.
  EXPECT_EQ(driver.call("save_document", {{"handle", handle_of(opened)}}).line.rfind(
                R"({"ok":{"handle":)" + std::to_string(handle_of(opened)) + R"(,"page_count":4,"page_sizes":[{"width":)", 0),
            0u);

  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle_of(opened)}}), json({{"Doc", "nothing to undo"}}));
  EXPECT_EQ(driver.err("redo_cmd", {{"handle", handle_of(opened)}}), json({{"Doc", "nothing to redo"}}));

  json edited = driver.ok("rotate_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {1}}, {"deltaDegrees", 90}});
  EXPECT_NE(handle_of(edited), handle_of(opened));
  EXPECT_EQ(edited["is_dirty"], true);
  EXPECT_EQ(edited["can_undo"], true);

  // Saving keeps the handle and the history.
  json saved = driver.ok("save_document", {{"handle", handle_of(edited)}});
  EXPECT_EQ(handle_of(saved), handle_of(edited));
  EXPECT_EQ(saved["is_dirty"], false);
  EXPECT_EQ(saved["can_undo"], true);
  EXPECT_TRUE(passes_qpdf_check(original, path));
  EXPECT_TRUE(pdfinfo_matches(path, saved));
  EXPECT_EQ(pdfinfo_pages(path).at(1).rotation, 90);

  json undone = driver.ok("undo_cmd", {{"handle", handle_of(saved)}});
  EXPECT_NE(handle_of(undone), handle_of(saved));
  EXPECT_EQ(undone["is_dirty"], true);
  EXPECT_EQ(undone["can_redo"], true);
  EXPECT_EQ(undone["page_sizes"], opened["page_sizes"]);

  const auto copy_path = folder / "copy.pdf";
  json saved_as = driver.ok("save_document_as", {{"handle", handle_of(undone)}, {"path", copy_path.string()}});
  EXPECT_EQ(handle_of(saved_as), handle_of(undone));
  EXPECT_EQ(saved_as["file_path"], copy_path.string());
  EXPECT_EQ(saved_as["is_dirty"], false);
  EXPECT_TRUE(passes_qpdf_check(original, copy_path));
  EXPECT_TRUE(pdfinfo_matches(copy_path, saved_as));
  EXPECT_EQ(pdfinfo_pages(copy_path).at(1).rotation, 0);

  json redone = driver.ok("redo_cmd", {{"handle", handle_of(saved_as)}});
  EXPECT_EQ(redone["can_redo"], false);
  EXPECT_EQ(redone["file_path"], copy_path.string());
  EXPECT_EQ(redone["page_sizes"], edited["page_sizes"]);

  // Closing with unsaved changes drops them; the user's file stays as it was saved.
  const auto before_close = read_bytes(copy_path);
  EXPECT_EQ(driver.ok("close_document", {{"handle", handle_of(redone)}}), json(nullptr));
  EXPECT_EQ(read_bytes(copy_path), before_close);
  EXPECT_EQ(driver.ok("close_document", {{"handle", handle_of(redone)}}), json(nullptr));
  EXPECT_EQ(driver.ok("close_document", {{"handle", 987654}}), json(nullptr));
  EXPECT_EQ(driver.err("save_document", {{"handle", handle_of(redone)}}), json({{"UnknownHandle", handle_of(redone)}}));
  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle_of(redone)}}), json({{"UnknownHandle", handle_of(redone)}}));
}

TEST_F(CommandsTest, ProtectedFilesAskForTheirPassword) {
  const auto path = copy("encrypted/pdfminer-aes-256-r6.pdf");
  EXPECT_EQ(driver.call("open_document", {{"path", path.string()}}).line, R"({"err":"PasswordRequired"})");
  EXPECT_EQ(driver.call("open_document", {{"path", path.string()}, {"password", nullptr}}).line,
            R"({"err":"PasswordRequired"})");
  // An unprotected file opens whether or not a password comes along.
  const auto plain = copy(kFourPages);
  EXPECT_EQ(driver.ok("open_document", {{"path", plain.string()}, {"password", "ignored"}})["page_count"], 4);
}

TEST_F(CommandsTest, FailedOpensAndWindows) {
  const auto missing = folder / "missing.pdf";
  json error = driver.err("open_document", {{"path", missing.string()}});
  ASSERT_TRUE(error.contains("Io")) << error;
  EXPECT_EQ(error["Io"], "No such file or directory (os error 2)");
  const auto not_pdf = folder / "notes.pdf";
  write_bytes(not_pdf, {'h', 'e', 'l', 'l', 'o'});
  json refused = driver.err("open_document", {{"path", not_pdf.string()}});
  EXPECT_TRUE(refused.contains("Engine") || refused.contains("Doc")) << refused;

  EXPECT_EQ(driver.ok("close_window"), json(nullptr));
  EXPECT_EQ(driver.ok("close_window_by_label", {{"label", "no such window"}}), json(nullptr));
}

}  // namespace
}  // namespace vellum::testsupport
