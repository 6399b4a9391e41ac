// Export and conversion through the driver, on corpus copies: every command's reply against the
// files it wrote, blank texts, closed handles, refused names and the request readers' texts.

#include <nlohmann/json.hpp>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Adds no members of its own; it gives these tests a suite name of their own. GoogleTest builds a
// new fixture object for each test, so what one test opens or writes is not to be relied on in
// another.
class ExportCommandsTest : public CommandsTest {};

// One handle serves the whole run, and later steps lean on earlier ones: the count of no tables
// decides the spreadsheet answer, and a JPEG from the page images becomes input for the new PDF.
// Keep the order when adding steps.
TEST_F(ExportCommandsTest, EveryExportWritesWhatItAnswers) {
  const auto handle = handle_of(open(copy(kFourPages)));
  EXPECT_EQ(driver.ok("document_has_text_cmd", {{"handle", handle}}), true);
  EXPECT_EQ(driver.ok("document_table_count_cmd", {{"handle", handle}}), 0);

  const auto text_path = folder / "out.txt";
  json text = driver.ok("export_text_cmd", {{"request", {{"handle", handle}, {"outputPath", text_path.string()}}}});
  EXPECT_EQ(text["path"], text_path.string());
  const std::string written = read_text(text_path);
  // With a start position of 0, rfind can match only at the very beginning, so 0 means the text
  // starts with this sentence and anything else is npos.
  EXPECT_EQ(written.rfind("Hello, here is some text without a meaning.", 0), 0u) << written.substr(0, 80);
  // Form feeds stand between pages, not after each one: four pages give three, and a trailing one
  // would make this 4.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\f'), 3);
  EXPECT_EQ(written.find("\n\n"), std::string::npos);  // one line feed per line break
  EXPECT_GT(text["characters"].get<std::uint64_t>(), 1000u);
  // The strict comparison needs at least one character that takes several bytes in UTF-8; in a
  // document of plain ASCII the two counts would be equal.
  EXPECT_LT(text["characters"].get<std::uint64_t>(), written.size());  // code points, not bytes (the quotes)

  const auto md_path = folder / "out.md";
  // The request in its array form, read by position: handle, then output path. The braces become a
  // JSON array, not an object, because the elements are not pairs that start with a string.
  json md = driver.ok("export_markdown_cmd", {{"request", {handle, md_path.string()}}});
  EXPECT_EQ(md["path"], md_path.string());
  EXPECT_GT(md["characters"].get<std::uint64_t>(), 1000u);

  const auto docx = folder / "out.docx";
  EXPECT_EQ(driver.ok("export_docx_cmd", {{"request", {{"handle", handle}, {"outputPath", docx.string()}}}}),
            json({{"path", docx.string()}}));
  // Two separate checks: unzip tests that the archive's entries can be read back, and the next
  // line looks at the file as an office package, where an empty text means no problems.
  EXPECT_EQ(run_command({"unzip", "-t", docx.string()}).exit_code, 0);
  EXPECT_EQ(office_package_problems(docx), "");

  // No tables: by tables nothing is written; by pages one sheet per page.
  const auto xlsx = folder / "out.xlsx";
  EXPECT_EQ(driver.ok("export_xlsx_cmd", {{"request", {{"handle", handle}, {"outputPath", xlsx.string()}}}}),
            json({{"path", nullptr}}));
  // A null path in the reply has to mean that no file was made, not even an empty one. This must
  // run before the call by pages, which writes to the same path.
  EXPECT_FALSE(fs::exists(xlsx));
  // The third position of the array form is what the object form calls sheetsBy.
  EXPECT_EQ(driver.ok("export_xlsx_cmd", {{"request", {handle, xlsx.string(), "pages"}}}),
            json({{"path", xlsx.string()}}));
  EXPECT_EQ(office_package_problems(xlsx), "");

  const auto images = folder / "images";
  fs::create_directory(images);
  json pictures = driver.ok("export_page_images_cmd", {{"request",
                                                        {{"handle", handle},
                                                         {"folder", images.string()},
                                                         {"stem", "report"},
                                                         {"options", {{"format", "jpeg"}, {"dpi", 1200}}}}}});
  EXPECT_EQ(pictures, json({{"folder", images.string()}, {"files", 4}, {"stopped", false}}));
  // Page numbers are padded to two digits even though the document has only four pages.
  for (const char* name : {"report-page-01.jpg", "report-page-02.jpg", "report-page-03.jpg", "report-page-04.jpg"}) {
    // The -s3 option prints bare values, one per line in the order the tags are asked for, so the
    // resolution comes before the width. The exact width is 4960.63 pixels: cutting it off would
    // give 4960, so the test also pins the rounding.
    auto tags = run_command({"exiftool", "-s3", "-JFIF:XResolution", "-ImageWidth", (images / name).string()});
    EXPECT_EQ(tags.out, "600\n4961\n") << name;  // 1200 dpi held at 600: round(595.276 pt x 600 / 72)
  }

  const auto made = folder / "pictures.pdf";
  // One JPEG, written by the export above, and one PNG go in together, so both picture formats are
  // covered; each picture becomes a page, hence the page count of 2.
  json info = driver.ok(
      "create_pdf_from_images_cmd",
      {{"request",
        {{"imagePaths",
          {(images / "report-page-01.jpg").string(), (corpus_dir() / "images/samplefiles-smile.png").string()}},
         {"outputPath", made.string()},
         {"pageSize", "a4"}}}});
  EXPECT_EQ(info["page_count"], 2);
  EXPECT_EQ(info["is_dirty"], false);
  EXPECT_EQ(info["file_path"], made.string());
  EXPECT_TRUE(passes_qpdf_check(made));
  EXPECT_TRUE(pdfinfo_matches(made, info));
}

// The page-images export stops like a flow: the stop is served while the export runs, the page in
// hand is finished, and the images written are kept or removed as the stop asked. A stop with no
// export running changes nothing for the next one.
TEST_F(ExportCommandsTest, ThePageImagesExportStopsAfterThePageInHand) {
  // Forty pages leave room for a stop asked at page 3 to be served before the export reaches its
  // end.
  const auto file = folder / "long.pdf";
  write_bytes(file, simple_pdf(40));
  const auto handle = handle_of(open(file));
  // Asked with removal on purpose: if this stop lingered, the first case below would lose the
  // images it expects to keep.
  EXPECT_EQ(driver.ok("cancel_page_images_cmd", {{"removeWritten", true}}), json(nullptr));
  struct Case {
    const char* folder;
    bool remove;
  };
  // Both cases use the same open document but a folder each, so the files counted at the end come
  // from one run only.
  for (const Case& c : {Case{"kept", false}, Case{"removed", true}}) {
    SCOPED_TRACE(c.folder);
    const auto images = folder / c.folder;
    fs::create_directory(images);
    // The id is what makes the stop possible. The driver answers a call with an id when it ends
    // and reads on meanwhile; without one it would wait for the export before it read the cancel
    // line.
    driver.write_line(json({{"id", 9},
                            {"cmd", "export_page_images_cmd"},
                            {"args",
                             {{"request",
                               {{"handle", handle},
                                {"folder", images.string()},
                                {"stem", "p"},
                                {"options", {{"format", "png"}, {"dpi", 200}}}}},
                              {"onProgress", "__CHANNEL__:4"}}}})
                          .dump());
    json answer;
    bool stop_sent = false;
    // Three kinds of line arrive mixed here: progress events with id 9, the answer to the cancel
    // call without an id, and the export's own answer with id 9. The cancel's answer matches
    // neither condition and is passed over.
    while (true) {
      const json line = driver.next_line();
      // This has to be an ASSERT: it leaves the test when something other than an object comes
      // back, where an EXPECT would let the loop read on.
      ASSERT_TRUE(line.is_object());
      // Waiting for page 3 is what the lower bound of three files below rests on. The check with
      // contains must come first, because operator[] on a const json must not be given a missing
      // key; the flag keeps the stop to a single request.
      if (line.contains("event") && line["event"]["page"] == 3 && !stop_sent) {
        driver.write_line(json({{"cmd", "cancel_page_images_cmd"}, {"args", {{"removeWritten", c.remove}}}}).dump());
        stop_sent = true;
      }
      // Event lines carry the id as well, so the id alone does not mark the end; the answer is the
      // line with id 9 and no event.
      if (line.contains("id") && line["id"] == 9 && !line.contains("event")) {
        ASSERT_TRUE(line.contains("ok")) << line;
        answer = line["ok"];
        break;
      }
    }
    EXPECT_TRUE(answer["stopped"].get<bool>());
    std::uint64_t on_disk = 0;
    for (const auto& entry : fs::directory_iterator(images)) on_disk += entry.path().extension() == ".png" ? 1 : 0;
    // The reply counts the files that remain, not the pages rendered: after a stop with removal it
    // must say 0.
    EXPECT_EQ(answer["files"].get<std::uint64_t>(), on_disk);
    if (c.remove) {
      EXPECT_EQ(on_disk, 0u);
    } else {
      EXPECT_GE(on_disk, 3u) << "the page in hand was finished";
      // Fewer than 40 files shows that the export really ended early and did not merely report a
      // stop.
      EXPECT_LT(on_disk, 40u);
      EXPECT_TRUE(fs::exists(images / "p-page-01.png"));
    }
  }
  // The stop asked before is spent: the next export writes every page.
  const auto all = folder / "all";
  fs::create_directory(all);
  EXPECT_EQ(driver.ok("export_page_images_cmd", {{"request",
                                                  {{"handle", handle},
                                                   {"folder", all.string()},
                                                   {"stem", "p"},
                                                   {"options", {{"format", "png"}, {"dpi", 36}}}}}}),
            json({{"folder", all.string()}, {"files", 40}, {"stopped", false}}));
}

// A scan has no text: the text exports answer so (never ok without a file) and write nothing,
// a file already at the path or a fresh one alike.
TEST_F(ExportCommandsTest, BlankTextAnswersThatThereIsNoTextAndWritesNothing) {
  const auto handle = handle_of(open(copy(kScan)));
  EXPECT_EQ(driver.ok("document_has_text_cmd", {{"handle", handle}}), false);
  const auto existing = folder / "kept.txt";
  write_bytes(existing, {'o', 'l', 'd'});
  const json no_text = {{"Doc", "there is no text in this file to export \u2014 a scan needs OCR first"}};
  for (const char* command : {"export_text_cmd", "export_markdown_cmd"}) {
    // Each choice could do its own harm: overwrite could empty the old file, and keepBoth could
    // leave a blank "kept 2.txt" beside it. Both are therefore checked after each call.
    for (const char* on_conflict : {"overwrite", "keepBoth"}) {
      EXPECT_EQ(
          driver.err(command, {{"request",
                                {{"handle", handle}, {"outputPath", existing.string()}, {"onConflict", on_conflict}}}}),
          no_text)
          << command;
      EXPECT_EQ(read_text(existing), "old") << command;
      EXPECT_FALSE(fs::exists(folder / "kept 2.txt")) << command;
    }
    const auto fresh = folder / "fresh.md";
    EXPECT_EQ(driver.err(command, {{"request", {{"handle", handle}, {"outputPath", fresh.string()}}}}), no_text);
    EXPECT_FALSE(fs::exists(fresh)) << command;
  }
  // Pictures still make page images.
  json images =
      driver.ok("export_page_images_cmd", {{"request", {handle, folder.path().string(), "scan", {"png", 10}}}});
  EXPECT_EQ(images["files"], 1);
  // PNG stores its resolution per metre: 36 / 0.0254 is 1417.3, written as 1417. The request asked
  // for 10 dpi, which would be about 394, so this shows that low values are raised to 36.
  auto checked = run_command({"pngcheck", "-v", (folder / "scan-page-01.png").string()});
  EXPECT_NE(checked.out.find("1417 pixels/meter (36 dpi)"), std::string::npos) << checked.out;
}

// A note already in the folder is never replaced unasked: the export goes to the next free
// name beside it; only a request that says overwrite (its chooser asked) replaces the file.
TEST_F(ExportCommandsTest, TextExportsKeepANoteOfTheSameName) {
  const auto handle = handle_of(open(copy(kFourPages)));
  const auto vault = folder / "Vault";
  fs::create_directory(vault);
  // Both commands share the folder, but their endings differ, so the notes of one run never take a
  // name the other run expects to be free.
  for (const char* command : {"export_markdown_cmd", "export_text_cmd"}) {
    SCOPED_TRACE(command);
    const std::string ending = std::string(command) == "export_text_cmd" ? ".txt" : ".md";
    const auto note = vault / ("Notes" + ending);
    write_bytes(note, {'m', 'i', 'n', 'e'});
    // With the second name taken too, the search has to go past its first candidate: "Notes" and
    // "Notes 2" exist, so the export must land on "Notes 3".
    write_bytes(vault / ("Notes 2" + ending), {'t', 'o', 'o'});
    json kept = driver.ok(command, {{"request", {{"handle", handle}, {"outputPath", note.string()}}}});
    const auto third = vault / ("Notes 3" + ending);
    EXPECT_EQ(kept["path"], third.string());
    EXPECT_GT(kept["characters"].get<std::uint64_t>(), 1000u);
    EXPECT_EQ(read_text(note), "mine");
    EXPECT_EQ(read_text(vault / ("Notes 2" + ending)), "too");
    EXPECT_GT(read_text(third).size(), 1000u);
    // The array form reads as before and keeps both as well.
    json again = driver.ok(command, {{"request", {handle, note.string()}}});
    // The call before this one created "Notes 3", so the same request now moves on to "Notes 4".
    EXPECT_EQ(again["path"], (vault / ("Notes 4" + ending)).string());

    json replaced = driver.ok(
        command, {{"request", {{"handle", handle}, {"outputPath", note.string()}, {"onConflict", "overwrite"}}}});
    EXPECT_EQ(replaced["path"], note.string());
    // The same document was exported to both paths, so equal contents show that the old note was
    // replaced completely, with nothing of "mine" left over.
    EXPECT_EQ(read_text(note), read_text(third));
    // A free path is written as it is named.
    const auto fresh = vault / ("Fresh" + ending);
    EXPECT_EQ(driver.ok(command, {{"request", {{"handle", handle}, {"outputPath", fresh.string()}}}})["path"],
              fresh.string());
  }
  EXPECT_EQ(
      driver.err("export_markdown_cmd",
                 {{"request", {{"handle", handle}, {"outputPath", "x.md"}, {"onConflict", "replace"}}}}),
      "invalid args `request` for command `export_markdown_cmd`: unknown variant `replace`, expected `keepBoth` or "
      "`overwrite`");
}

TEST_F(ExportCommandsTest, ValuesJustFilledAreExported) {
  // The form's own value (built by the viewer, NeedAppearances) and the one the user fills in.
  auto handle = handle_of(open(copy("forms/samplefiles-libreoffice-form.pdf")));
  // The handle is taken again from the reply, so the steps below use the document as the fill
  // command answered it.
  handle = handle_of(
      driver.ok("fill_form_fields_cmd", {{"request", {{"handle", handle}, {"values", {{"Last Name", "Carol"}}}}}}));
  const auto saved = folder / "filled.pdf";
  driver.ok("save_document_as", {{"handle", handle}, {"path", saved.string()}});
  // The saved copy is read by pdftotext as an outside witness that both values are visible; the
  // exports below work from the open handle, not from this file.
  const std::string shown = pdftotext(saved);
  const auto text = folder / "filled.txt";
  const auto markdown = folder / "filled.md";
  const auto docx = folder / "filled.docx";
  driver.ok("export_text_cmd", {{"request", {handle, text.string()}}});
  driver.ok("export_markdown_cmd", {{"request", {handle, markdown.string()}}});
  driver.ok("export_docx_cmd", {{"request", {handle, docx.string()}}});
  for (const char* value : {"Alice", "Carol"}) {
    EXPECT_NE(shown.find(value), std::string::npos) << value;
    EXPECT_NE(read_text(text).find(value), std::string::npos) << value;
    EXPECT_NE(read_text(markdown).find(value), std::string::npos) << value;
    // A docx is a zip archive, so its text is searched in the main document part. The search runs
    // over raw XML and finds a value only if no markup splits it.
    EXPECT_NE(zip_entry_text(docx, "word/document.xml").find(value), std::string::npos) << value;
  }
}

TEST_F(ExportCommandsTest, ClosedHandlesAnswerTheEnginesText) {
  // Errors of a command are an object whose single key names the kind, here Engine; Doc and Io
  // appear in other tests. Requests that cannot be read answer with a plain string instead.
  const json unknown = {{"Engine", "unknown document handle 999"}};
  const std::string out = (folder / "x").string();
  EXPECT_EQ(driver.err("document_has_text_cmd", {{"handle", 999}}), unknown);
  EXPECT_EQ(driver.err("document_table_count_cmd", {{"handle", 999}}), unknown);
  for (const char* command : {"export_text_cmd", "export_markdown_cmd", "export_docx_cmd", "export_xlsx_cmd"})
    EXPECT_EQ(driver.err(command, {{"request", {999, out}}}), unknown) << command;
  EXPECT_EQ(driver.err("export_page_images_cmd", {{"request", {999, folder.path().string(), "a", {"png", 72}}}}),
            unknown);
  // One path is shared by the four file exports above, so a single check covers them.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportCommandsTest, StemsThatAreNoPlainFileNameAreRefused) {
  const auto handle = handle_of(open(copy(kFourPages)));
  const auto inner = folder / "inner";
  fs::create_directory(inner);
  // The length is given for the last stem because a plain literal would end at the zero byte and
  // become "a", an acceptable name.
  for (const std::string& stem : std::vector<std::string>{"", ".", "..", "../x", "a/b", std::string("a\0b", 3)}) {
    json error = driver.err("export_page_images_cmd", {{"request", {handle, inner.string(), stem, {"png", 36}}}});
    // The ASSERT guards the next line: on a reply without the key, operator[] would insert a null,
    // and reading that as a string would throw.
    ASSERT_TRUE(error.contains("Io")) << error.dump();
    EXPECT_NE(error["Io"].get<std::string>().find("is not a plain file name"), std::string::npos) << error.dump();
  }
  EXPECT_TRUE(fs::is_empty(inner));
  // The stem "../x" would write beside the inner folder, where the emptiness check above cannot
  // see it. A default directory_iterator is the end marker, so this counts the entries directly in
  // the outer folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);  // the copy, inner
}

TEST_F(ExportCommandsTest, PicturesThatCannotBeReadOrUsed) {
  const auto out = folder / "out.pdf";
  json missing = driver.err(
      "create_pdf_from_images_cmd",
      {{"request",
        {{"imagePaths", {(folder / "nowhere.png").string()}}, {"outputPath", out.string()}, {"pageSize", "image"}}}});
  ASSERT_TRUE(missing.contains("Io")) << missing.dump();
  const auto text = folder / "notes.txt";
  write_bytes(text, {'h', 'i'});
  // The first picture is usable and the second is plain text, so the number in the message counts
  // from one in the order of the list.
  EXPECT_EQ(driver.err("create_pdf_from_images_cmd",
                       {{"request",
                         {{"imagePaths", {(corpus_dir() / "images/samplefiles-smile.png").string(), text.string()}},
                          {"outputPath", out.string()},
                          {"pageSize", "letter"},
                          {"margin", 0}}}}),
            json({{"Doc", "picture 2 is not a JPEG or PNG that can go into a PDF"}}));
  EXPECT_EQ(
      driver.err("create_pdf_from_images_cmd",
                 {{"request", {{"imagePaths", json::array()}, {"outputPath", out.string()}, {"pageSize", "a4"}}}}),
      json({{"Doc", "there is nothing to export"}}));
  // The three refused calls name the same output path, so this one check shows that none of them
  // left a file behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportCommandsTest, RequestsAreReadByTheirRules) {
  // Handle 1 is never opened here, yet the expected texts speak only of the arguments: a request
  // is read in full before its handle is looked up. In the case with two faults, imagePaths is
  // reported and not pageSize; json keeps its keys sorted, so imagePaths comes first in the text
  // sent, whatever order is written here.
  const struct {
    const char* command;
    json request;
    const char* error;  // what follows "invalid args `request` for command `<name>`: "
  } cases[] = {
      {"export_docx_cmd", json::array({1}), "invalid length 1, expected struct ExportDocumentRequest with 3 elements"},
      {"export_xlsx_cmd", json::array({1, "a", "tables", 4}), "invalid length 4, expected fewer elements in array"},
      {"export_xlsx_cmd",
       {{"handle", 1}, {"outputPath", "a"}, {"sheetsBy", "Tables"}},
       "unknown variant `Tables`, expected `tables` or `pages`"},
      {"export_docx_cmd", "x", "invalid type: string \"x\", expected struct ExportDocumentRequest"},
      {"export_text_cmd", json::array({1}), "invalid length 1, expected struct ExportMarkdownRequest with 2 elements"},
      // onConflict comes from the object form only: the array form stays two long.
      {"export_markdown_cmd", json::array({1, "a.md", "overwrite"}),
       "invalid length 3, expected fewer elements in array"},
      {"export_markdown_cmd", {{"handle", 1}}, "missing field `outputPath`"},
      {"export_page_images_cmd",
       {{"handle", 1}, {"folder", "f"}, {"stem", "s"}, {"options", nullptr}},
       "invalid type: null, expected struct PageImageOptions"},
      {"export_page_images_cmd", json::array({1, "f", "s", json::array({"png"})}),
       "invalid length 1, expected struct PageImageOptions with 2 elements"},
      {"export_page_images_cmd",
       {{"handle", 1}, {"folder", "f"}, {"stem", "s"}, {"options", {{"format", "gif"}, {"dpi", 72}}}},
       "unknown variant `gif`, expected `png` or `jpeg`"},
      {"create_pdf_from_images_cmd", json::array({json::array(), "o", "a4"}),
       "invalid type: sequence, expected struct CreatePdfFromImagesRequest"},
      {"create_pdf_from_images_cmd",
       {{"outputPath", "o"}, {"pageSize", "A4"}, {"imagePaths", 5}},
       "invalid type: integer `5`, expected a sequence"},
      {"create_pdf_from_images_cmd", {{"imagePaths", json::array()}, {"pageSize", "a4"}}, "missing field `outputPath`"},
      {"create_pdf_from_images_cmd",
       {{"imagePaths", json::array()}, {"outputPath", "o"}, {"pageSize", "A4"}},
       "unknown variant `A4`, expected one of `image`, `a4`, `letter`"},
      {"create_pdf_from_images_cmd",
       {{"imagePaths", json::array()}, {"outputPath", "o"}, {"pageSize", "a4"}, {"margin", nullptr}},
       "invalid type: null, expected f32"},
      {"create_pdf_from_images_cmd", {{"imagePaths", json::array()}, {"outputPath", "o"}}, "missing field `pageSize`"},
  };
  for (const auto& c : cases) {
    json error = driver.err(c.command, {{"request", c.request}});
    EXPECT_EQ(error, "invalid args `request` for command `" + std::string(c.command) + "`: " + c.error) << c.command;
  }
  // Accepted forms: an array of two, a null sheetsBy, a missing margin (36), an unknown key.
  const auto handle = handle_of(open(copy(kFourPages)));
  // Both forms fall back to sheets by tables, and this document has none, so the sign of
  // acceptance is a null path rather than an error.
  for (const json& request :
       {json::array({handle, (folder / "a.xlsx").string()}),
        json({{"handle", handle}, {"outputPath", (folder / "a.xlsx").string()}, {"sheetsBy", nullptr}})})
    EXPECT_EQ(driver.ok("export_xlsx_cmd", {{"request", request}}), json({{"path", nullptr}}));
  json made = driver.ok("create_pdf_from_images_cmd",
                        {{"request",
                          {{"imagePaths", {(corpus_dir() / "images/samplefiles-smile.png").string()}},
                           {"outputPath", (folder / "m.pdf").string()},
                           {"pageSize", "a4"},
                           {"extra", 1}}}});
  EXPECT_EQ(made["page_count"], 1);
  // The A4 page is 595.276 x 841.890 pt. With 36 pt on each side the width left is 523.276, and
  // the square picture gets the same height. Centred, its lower edge lies at (841.890 - 523.276) /
  // 2 = 159.307. The search in the raw file works only while the page content is written
  // uncompressed.
  EXPECT_NE(read_text(folder / "m.pdf").find("q 523.276 0 0 523.276 36 159.307 cm /Im0 Do Q"), std::string::npos);
}

}  // namespace
}  // namespace vellum::testsupport
