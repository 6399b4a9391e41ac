// Opening, saving, saving as, closing, undo and redo through the driver, on corpus copies.

#include <nlohmann/json.hpp>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

// Sends JSON calls to a driver process to open, edit, save, undo, redo and close PDF files, then
// compares the replies with what outside PDF tools and the bytes on disk show. A reply carries the
// document's handle, and the next call takes it from the newest reply, since rotating and undoing
// answer with a new handle while saving keeps the old one. Damaged files are built in memory from
// object text, written to the test's folder, opened and saved under another name, and the repaired
// ones then go through expect_every_reader_reads. Refusals are compared by their JSON value or by
// the printed line.
TEST_F(CommandsTest, DocumentLifeCycle) {
  const auto path = copy(kFourPages);
  // Saving overwrites path, so the untouched bytes are kept under another name for the two
  // passes_qpdf_check calls that follow the saves.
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
  EXPECT_EQ(driver.call("save_document", {{"handle", handle_of(opened)}})
                .line.rfind(R"({"ok":{"handle":)" + std::to_string(handle_of(opened)) +
                                R"(,"page_count":4,"page_sizes":[{"width":)",
                            0),
            0u);

  // A freshly opened document has no history, so both calls are refused. The rejection is an
  // object whose key is the kind of error, here Doc, and whose value is the message.
  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle_of(opened)}}), json({{"Doc", "nothing to undo"}}));
  EXPECT_EQ(driver.err("redo_cmd", {{"handle", handle_of(opened)}}), json({{"Doc", "nothing to redo"}}));

  // pageIndices counts from 0, so {1} turns the second page, the one that pdfinfo_pages(...).at(1)
  // reads back after the saves.
  json edited =
      driver.ok("rotate_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {1}}, {"deltaDegrees", 90}});
  // The edit answers with a new handle, so the calls after it go on from edited and not from
  // opened.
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

  // The file on disk now holds the rotation, so a step back makes the document differ from it: the
  // undone state is dirty although its page sizes equal those first opened.
  json undone = driver.ok("undo_cmd", {{"handle", handle_of(saved)}});
  EXPECT_NE(handle_of(undone), handle_of(saved));
  EXPECT_EQ(undone["is_dirty"], true);
  EXPECT_EQ(undone["can_redo"], true);
  EXPECT_EQ(undone["page_sizes"], opened["page_sizes"]);

  const auto copy_path = folder / "copy.pdf";
  // The undone state goes to a second file, where the second page has rotation 0, while path was
  // read with 90 after the first save. From here on the document belongs to copy_path, as the
  // file_path of the redo reply shows.
  json saved_as = driver.ok("save_document_as", {{"handle", handle_of(undone)}, {"path", copy_path.string()}});
  EXPECT_EQ(handle_of(saved_as), handle_of(undone));
  EXPECT_EQ(saved_as["file_path"], copy_path.string());
  EXPECT_EQ(saved_as["is_dirty"], false);
  EXPECT_TRUE(passes_qpdf_check(original, copy_path));
  EXPECT_TRUE(pdfinfo_matches(copy_path, saved_as));
  EXPECT_EQ(pdfinfo_pages(copy_path).at(1).rotation, 0);

  // Saving between the undo and the redo must not drop the redo step. One edit was undone, so one
  // redo leaves nothing more to redo.
  json redone = driver.ok("redo_cmd", {{"handle", handle_of(saved_as)}});
  EXPECT_EQ(redone["can_redo"], false);
  EXPECT_EQ(redone["file_path"], copy_path.string());
  EXPECT_EQ(redone["page_sizes"], edited["page_sizes"]);

  // Closing with unsaved changes drops them; the user's file stays as it was saved.
  const auto before_close = read_bytes(copy_path);
  EXPECT_EQ(driver.ok("close_document", {{"handle", handle_of(redone)}}), json(nullptr));
  EXPECT_EQ(read_bytes(copy_path), before_close);
  // Closing answers null for a handle already closed and for a number no reply gave out, so a
  // repeated close does no harm. The two calls after these show that saving and undoing refuse the
  // closed handle, with its number in the rejection.
  EXPECT_EQ(driver.ok("close_document", {{"handle", handle_of(redone)}}), json(nullptr));
  EXPECT_EQ(driver.ok("close_document", {{"handle", 987654}}), json(nullptr));
  EXPECT_EQ(driver.err("save_document", {{"handle", handle_of(redone)}}), json({{"UnknownHandle", handle_of(redone)}}));
  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle_of(redone)}}), json({{"UnknownHandle", handle_of(redone)}}));
}

// A one-page file of objects 1 to 4 (catalog, Pages, page showing "Hello", content) followed
// by `rest`, written as it stands: the tail a damaged file ends with.
std::string hello_objects() {
  // The operators from BT to ET take 36 bytes and the two newlines after them make the 38 that
  // Length states. Changing the shown text means changing Length as well.
  return "%PDF-1.7\n"
         "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
         "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>\nendobj\n"
         "4 0 obj\n<< /Length 38 >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello) Tj ET\n\nendstream\nendobj\n";
}

// The cross-reference entries of objects 1 to 4 of text.
std::string hello_offsets(const std::string& text) {
  // The text must hold the headers of objects 1 to 4, because the padding below counts on an
  // offset of at most 10 digits.
  std::string entries;
  for (int number = 1; number <= 4; ++number) {
    // The search takes the first match of the object's header. Object 1 follows the 9 bytes of
    // "%PDF-1.7\n", so its offset is 9 and its entry is "0000000009 00000 n \n", the fixed 20
    // bytes a cross-reference entry must have.
    const std::string offset = std::to_string(text.find(std::to_string(number) + " 0 obj\n"));
    entries += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
  }
  return entries;
}

// What the other readers make of a file we wrote: qpdf finds nothing wrong, poppler counts the
// pages and reads the text, MuPDF and Ghostscript draw the first page, and Ghostscript rewrites it.
void expect_every_reader_reads(const std::filesystem::path& file, int pages, const std::string& text) {
  SCOPED_TRACE(file.filename().string());
  EXPECT_TRUE(passes_qpdf_check(file));
  EXPECT_EQ(pdfinfo_pages(file).size(), static_cast<std::size_t>(pages));
  // An empty text is found at position 0, so a case without text to look for passes here.
  EXPECT_NE(pdftotext(file).find(text), std::string::npos);
  const auto drawn =
      run_command({"mutool", "draw", "-o", (file.parent_path() / "mutool.png").string(), file.string(), "1"});
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  // The exit code alone is not enough: the messages on standard error must not speak of an error
  // either.
  EXPECT_EQ(drawn.err.find("error"), std::string::npos) << drawn.err;
  // png16m draws the page to pixels and pdfwrite writes it out as PDF again. Both runs use the
  // same gs.out, so the second replaces the first, and only the exit code and the printed output
  // are checked.
  for (const char* device : {"png16m", "pdfwrite"}) {
    const auto gs = run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", std::string("-sDEVICE=") + device, "-dLastPage=1",
                                 "-sOutputFile=" + (file.parent_path() / "gs.out").string(), file.string()});
    EXPECT_EQ(gs.exit_code, 0) << device << gs.err;
    EXPECT_EQ(gs.out.find("Error"), std::string::npos) << device << gs.out;
  }
}

// Files qpdf, poppler and MuPDF open that the page list or qpdf read short of them: each opens
// with the pages the renderer draws, as a repaired, unsaved copy where it had to be read again,
// and a save writes a file every reader reads.
TEST_F(CommandsTest, FilesOtherReadersOpenOpenWithThePagesTheRendererDraws) {
  // The page, object 3, has no MediaBox of its own. It inherits the 300 x 400 one of object 2
  // through the whole chain of nodes between them.
  std::vector<NumberedObject> deep{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 300 400] >>"},
                                   {3,
                                    "<< /Type /Page /Parent 10009 0 R /Contents 4 0 R /Resources << /Font << "
                                    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"},
                                   {4, "<< /Length ? >>\nstream\nBT /F1 24 Tf 20 300 Td (Deep) Tj ET\nendstream"}};
  // Objects 10 to 10009 make 10,000 nodes with one child apiece. Object 10 hangs from 2 and leads
  // to 11, and object 10009 hangs from 10008 and leads to the page, object 3.
  for (std::uint32_t n = 10; n < 10010; ++n)
    deep.push_back({n, "<< /Type /Pages /Parent " + std::to_string(n == 10 ? 2 : n - 1) + " 0 R /Kids [" +
                           std::to_string(n == 10009 ? 3 : n + 1) + " 0 R] /Count 1 >>"});
  const std::string hello = hello_objects();
  // The byte 0xff is outside the characters ASCII85 allows, so this cross-reference stream does
  // not decode. It is object 5 because both hello and formed leave that number free.
  const std::string stream_tail =
      "5 0 obj\n<< /Type /XRef /Size 6 /Index [0 5] /W [1 3 0] /Root 1 0 R "
      "/Filter /ASCII85Decode /Length 12 >>\nstream\nz!<<*1!\xff<<-~>\nendstream\nendobj\n";
  // A form the page draws whose data stops decoding after its text: readers draw that part.
  const std::string form_data = R"a85(6<#'\7PQ#@1a#b0+?)%u2D?g-<+I+"7W3<a.3MT)+@T6:{{{~>)a85";
  // The page shows Hello itself and then draws the form X1, object 6. The form's Length is taken
  // from form_data, so that the filter is what fails and not the length.
  const std::string formed =
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /X1 6 0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Length 44 >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello) Tj ET /X1 Do\nendstream\nendobj\n"
      "6 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
      "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Filter /ASCII85Decode /Length " +
      std::to_string(form_data.size()) + " >>\nstream\n" + form_data + "\nendstream\nendobj\n";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int pages;
    // Looked for in the saved file by pdftotext, and only where repaired is set.
    const char* text;
    bool repaired;
  };
  // Only the first case opens without a repair. Its height of 10 to the 20th and its Rotate are
  // above 9223372036854775807, the largest signed 64-bit integer. In the Encrypt case the
  // replacement puts an E before the dictionary, so object 5 no longer starts as one. In the last
  // case the generation number of object 3 is 2 to the 64th, and Count says 7 where one page
  // exists.
  const Case cases[] = {
      {"numbers beyond 64 bits",
       with_replaced(
           bytes_of(hello + "xref\n0 5\n0000000000 65535 f \n" + hello_offsets(hello) +
                    "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(hello.size()) + "\n%%EOF\n"),
           "/MediaBox [0 0 612 792]",
           "/MediaBox [0 0 612 100000000000000000000] /Rotate 9999999999999999990 "
           "/PieceInfo << /A << /LastModified 123456789012345678901234 >> >>"),
       1, "Hello", false},
      {"a page tree 10,000 levels deep", build_pdf(deep), 1, "Deep", true},
      {"a page listed twice",
       build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
                  {3,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                   "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"},
                  {4, "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Twice) Tj ET\nendstream"}}),
       2, "Twice", true},
      // qpdf cannot read these at all; the renderer repairs them.
      {"a cross-reference stream that does not decode, and no trailer",
       bytes_of(hello + stream_tail + "startxref\n" + std::to_string(hello.size()) + "\n%%EOF\n"), 1, "Hello", true},
      {"a stream that does not decode, in a file qpdf cannot read",
       bytes_of(formed + stream_tail + "startxref\n" + std::to_string(formed.size()) + "\n%%EOF\n"), 1, "Form", true},
      {"an Encrypt entry that is no dictionary",
       with_replaced(
           build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                       "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"},
                      {4, "<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello) Tj ET\nendstream"},
                      {5, "<< /Filter /Standard /V 5 /R 6 /P -4 >>"}},
                     "/Root 1 0 R /Encrypt 5 0 R"),
           "<< /Filter /Standard", "E< /Filter /Standard"),
       1, "Hello", true},
      // The renderer reads the page but not its content object, and saves the page naming it
      // still: the repaired copy drops that Contents, so no later object (the Info a save adds)
      // takes its number.
      {"a content object the renderer cannot read",
       bytes_of("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 7 >>\nendobj\n"
                "3 18446744073709551616 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\n"
                "endobj\n4 233245 obj\n<< >>\nstream\nendstream\nendobj\n5 0 obj\n>>\nendobj\n"
                "trailer\n<< /Root 1 0 R >>\n%%EOF\n"),
       1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share this path and saved.pdf, so a document is closed at the end of its round
    // before the next one is written.
    const auto path = folder / "damaged.pdf";
    write_bytes(path, c.bytes);
    const json opened = open(path);
    EXPECT_EQ(opened["page_count"], c.pages);
    // The key must be missing when nothing was repaired, which a test of its value alone would not
    // tell from false. The next line then checks that a key that is there holds true.
    EXPECT_EQ(opened.contains("repaired"), c.repaired) << opened;
    EXPECT_EQ(opened.value("repaired", false), c.repaired);
    EXPECT_EQ(opened["is_dirty"], c.repaired) << "a repaired copy is the user's to save";
    EXPECT_EQ(read_bytes(path), c.bytes) << "the user's file stays as it is until saved";

    const auto saved = folder / "saved.pdf";
    json after = driver.ok("save_document_as", {{"handle", handle_of(opened)}, {"path", saved.string()}});
    EXPECT_FALSE(after.contains("repaired")) << "only the open answer tells it";
    if (c.repaired) {
      expect_every_reader_reads(saved, c.pages, c.text);
      EXPECT_TRUE(pdfinfo_matches(saved, after));
    }
    driver.ok("close_document", {{"handle", handle_of(after)}});
  }
}

// The refusal is a bare JSON string and not an object, so the printed line is compared whole. A
// null password counts the same as none.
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
  // The assertion must come first: a rejection that is a bare string would throw when indexed with
  // "Io".
  ASSERT_TRUE(error.contains("Io")) << error;
  EXPECT_EQ(error["Io"], "No such file or directory (os error 2)");
  // Five bytes with no PDF header. Which layer refuses them is left open, so either kind of error
  // will do.
  const auto not_pdf = folder / "notes.pdf";
  write_bytes(not_pdf, {'h', 'e', 'l', 'l', 'o'});
  json refused = driver.err("open_document", {{"path", not_pdf.string()}});
  EXPECT_TRUE(refused.contains("Engine") || refused.contains("Doc")) << refused;

  // The window commands answer null in the driver, and a label that matches no window is no error.
  EXPECT_EQ(driver.ok("close_window"), json(nullptr));
  EXPECT_EQ(driver.ok("close_window_by_label", {{"label", "no such window"}}), json(nullptr));
}

}  // namespace
}  // namespace vellum::testsupport
