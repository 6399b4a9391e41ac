// Batch flows through the driver, on corpus copies: each step's output checked by other tools,
// a run over the corpus with files that fail among them, the saved flows, a run stopped after
// its first file, and the run password kept out of everything written.

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "commands_fixture.hpp"
#include "dispatch_process.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The driver's saved flows live in the test's own data folder.
class DataHome {
 public:
  // Points XDG_DATA_HOME at the given folder for the lifetime of the object. The variable belongs
  // to the whole process, so two of these must end in the reverse order of their start.
  explicit DataHome(const fs::path& folder) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~DataHome() {
    if (old_) {
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

 private:
  // Empty optional means the variable was not set, which the destructor restores by unsetting it.
  // A variable set to an empty string is kept as such and set again.
  std::optional<std::string> old_;
};

// Each test gets its own folder, output folder, data folder and driver. Inputs are copied into the
// folder, run() sends a flow over them, and the tests then examine the files the answer names.
class FlowCommands : public testing::Test {
 protected:
  void SetUp() override {
    if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
    // Created up front so that tests can list the output folder even after a run that wrote
    // nothing.
    fs::create_directories(out);
  }

  // Copies a corpus file into the test's folder, under its own name unless another is given. The
  // name matters, because output names and the {name} placeholder are built from its stem.
  fs::path copy(const std::string& relative, const std::string& name = "") {
    const fs::path target = folder / (name.empty() ? fs::path(relative).filename().string() : name);
    fs::copy_file(corpus_dir() / relative, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // Sends one flow over the inputs and returns the raw reply, for tests that expect a refusal or
  // need the answer line and the events.
  DispatchProcess::Reply run(const json& steps, const std::vector<fs::path>& inputs,
                             const json& extra = json::object()) {
    json request = {
        {"flow", {{"name", "Test"}, {"steps", steps}}}, {"inputs", json::array()}, {"outputDir", out.string()}};
    for (const auto& input : inputs) request["inputs"].push_back(input.string());
    // update() replaces whole top-level keys and does not merge inside them. An extra with "flow"
    // therefore drops the name and the steps set above, which is why callers that add an output
    // pattern pass their steps a second time.
    request.update(extra);
    return driver.call("run_flow_cmd", {{"request", request}, {"onProgress", "__CHANNEL__:1"}});
  }

  // For runs that must answer. That covers the run as a whole only: single files can still have
  // failed, so callers look at each result's ok or error.
  json run_ok(const json& steps, const std::vector<fs::path>& inputs, const json& extra = json::object()) {
    auto reply = run(steps, inputs, extra);
    EXPECT_TRUE(reply.ok) << reply.line;
    last_events = reply.events;
    return reply.value;
  }

  // A written PDF passes qpdf's check, loads in Pdfium and renders in mutool.
  void expect_sound(const fs::path& input, const fs::path& output) {
    SCOPED_TRACE(output.string());
    EXPECT_TRUE(passes_qpdf_check(input, output));
    auto opened = driver.call("open_document", {{"path", output.string()}});
    EXPECT_TRUE(opened.ok) << opened.line;
    // Closed again at once, so checked outputs do not stay open in the driver.
    if (opened.ok) driver.ok("close_document", {{"handle", opened.value["handle"]}});
    // Only page 1 at 36 dpi, and the image is overwritten by the next call: the exit code is what
    // counts, not the picture.
    EXPECT_EQ(
        run_command({"mutool", "draw", "-q", "-o", (folder / "draw.png").string(), "-r", "36", output.string(), "1"})
            .exit_code,
        0);
  }

  // Only for a result that was written. A failed file has a null location, and reading that as a
  // string throws.
  static fs::path location(const json& result) { return result.at("location").get<std::string>(); }

  // The order of these members matters. The folder comes first, as the next two are built from it,
  // and data comes before driver, so the variable is set when the driver is constructed and put
  // back only after it is gone.
  TempDir folder;
  fs::path out = folder / "out";
  DataHome data{folder / "data"};
  DispatchProcess driver;
  std::vector<json> last_events;
};

TEST_F(FlowCommands, PageStepsCheckedByOtherTools) {
  const fs::path input = copy(kFourPages, "report.pdf");
  const fs::path second = copy(kFourPages, "appendix.pdf");

  // Rotate the odd pages.
  json rotated = run_ok(json::array({{{"op", "rotate"}, {"pages", "odd"}, {"degrees", 90}}}), {input});
  ASSERT_TRUE(rotated["results"][0]["ok"].get<bool>()) << rotated.dump();
  const fs::path turned = location(rotated["results"][0]);
  // Without an output pattern the result is named after the input's stem with "-processed" added.
  EXPECT_EQ(turned, out / "report-processed.pdf");
  const auto pages = pdfinfo_pages(turned);
  ASSERT_EQ(pages.size(), 4u);
  // Odd means pages counted from one, so pages 1 and 3, at indexes 0 and 2, are turned and the
  // others keep rotation 0.
  EXPECT_EQ(std::vector<int>({pages[0].rotation, pages[1].rotation, pages[2].rotation, pages[3].rotation}),
            std::vector<int>({90, 0, 90, 0}));
  EXPECT_EQ(rotated["results"][0]["notes"][0]["text"], "Rotated 2 pages by 90°");
  expect_sound(input, turned);

  // Bates numbers run on across files, at the bottom right.
  json bates = run_ok(json::array({{{"op", "numberPages"},
                                    {"prefix", "ABC-"},
                                    {"digits", 6},
                                    {"anchor", "bottomRight"},
                                    {"continueAcrossFiles", true}}}),
                      {input, second},
                      {{"flow",
                        {{"steps", json::array({{{"op", "numberPages"},
                                                 {"prefix", "ABC-"},
                                                 {"digits", 6},
                                                 {"anchor", "bottomRight"},
                                                 {"continueAcrossFiles", true}}})},
                         {"output", {{"pattern", "{name}-bates"}}}}}});
  ASSERT_EQ(bates["results"].size(), 2u);
  // The first file's four pages take numbers 1 to 4, so the second begins at 5. Padded to six
  // digits behind the prefix, that is ABC-000005 to ABC-000008.
  EXPECT_EQ(bates["results"][1]["notes"][0]["text"], "Numbered 4 pages (ABC-000005 – ABC-000008)");
  const fs::path numbered = location(bates["results"][1]);
  // With -bbox, pdftotext gives each word's box measured from the top left corner. A stamp at the
  // bottom right therefore has both its xMax and its yMax close to the page's width and height.
  const std::string box = run_command({"pdftotext", "-bbox", "-f", "1", "-l", "1", numbered.string(), "-"}).out;
  const auto page_size = Pattern(R"re(<page width="([\d.]+)" height="([\d.]+)">)re").search(box);
  ASSERT_TRUE(page_size);
  const double width = std::stod((*page_size)[1]);
  const double height = std::stod((*page_size)[2]);
  const auto stamp_box =
      Pattern(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">ABC-000005<)re").search(box);
  ASSERT_TRUE(stamp_box) << box.substr(0, 2000);
  // Groups 3 and 4 of the match are xMax and yMax. On a page 612 wide the stamp must reach past
  // 540, one inch from the edge.
  EXPECT_GT(std::stod((*stamp_box)[3]), width - 72);   // within the margin of the right edge
  EXPECT_GT(std::stod((*stamp_box)[4]), height - 72);  // and of the bottom one
  expect_sound(second, numbered);

  // Properties with the stem, the date stamped.
  json props =
      run_ok(json::array({{{"op", "setProperties"}, {"title", "{name} (signed)"}, {"author", ""}}}), {input},
             {{"flow",
               {{"steps", json::array({{{"op", "setProperties"}, {"title", "{name} (signed)"}, {"author", ""}}})},
                {"output", {{"pattern", "{name}-props"}}}}}});
  const fs::path titled = location(props["results"][0]);
  const std::string info = run_command({"pdfinfo", "-rawdates", titled.string()}).out;
  // {name} stands for the input's stem, so report.pdf gets the title "report (signed)".
  EXPECT_NE(info.find("Title:           report (signed)"), std::string::npos) << info;
  // An empty author clears the entry instead of writing an empty one, yet the note below still
  // names it among the properties set.
  EXPECT_EQ(info.find("Author:"), std::string::npos) << info;
  // Raw PDF dates start with a year, month, day, hour, minute and second in 14 digits: "20" and
  // twelve more.
  EXPECT_TRUE(Pattern("ModDate: +D:20\\d{12}").found_in(info)) << info;
  EXPECT_EQ(props["results"][0]["notes"][0]["text"], "Set title, author");

  // A watermark is text on every page (level, so pdftotext reads it as words).
  json marked =
      run_ok(json::array({{{"op", "watermark"}, {"text", "DRAFT COPY"}, {"orientationDeg", 0}}}), {input},
             {{"flow",
               {{"steps", json::array({{{"op", "watermark"}, {"text", "DRAFT COPY"}, {"orientationDeg", 0}}})},
                {"output", {{"pattern", "{name}-mark"}}}}}});
  const fs::path stamped = location(marked["results"][0]);
  for (int page = 1; page <= 4; ++page) EXPECT_NE(pdftotext(stamped, page).find("DRAFT"), std::string::npos) << page;
  expect_sound(input, stamped);
}

TEST_F(FlowCommands, SaveStepsCheckedByOtherTools) {
  const fs::path input = copy(kFourPages, "report.pdf");
  const fs::path scan = copy(kScan, "scan.pdf");

  // Balanced compression holds images to 150 dpi.
  json compressed = run_ok(json::array({{{"op", "compress"}, {"level", "balanced"}}}), {scan});
  ASSERT_TRUE(compressed["results"][0]["ok"].get<bool>()) << compressed.dump();
  const fs::path small = location(compressed["results"][0]);
  const std::string list = run_command({"pdfimages", "-list", small.string()}).out;
  std::istringstream lines(list);
  std::string line;
  int images = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts{std::istream_iterator<std::string>(fields), {}};
    // Skips the header, the dashed rule and short rows. In the rows that remain, fields 12 and 13
    // counted from zero are the horizontal and vertical resolution.
    if (parts.size() < 14 || parts[0] == "page" || parts[0].starts_with("-")) continue;
    ++images;
    // Ten per cent of slack, so up to 165 dpi passes.
    EXPECT_LE(std::stod(parts[12]), 1.1 * 150) << line;
    EXPECT_LE(std::stod(parts[13]), 1.1 * 150) << line;
  }
  // Without an image in the list the loop above would have checked nothing.
  EXPECT_GT(images, 0) << list;
  expect_sound(scan, small);

  // Protection with the run password: R 6, AES-256; the password in no event or answer.
  const std::string password = "Flow-run-secret-7";
  // run() and not run_ok(), because the raw answer line is searched for the password as well.
  auto protect = run(json::array({{{"op", "protect"}}}), {input}, {{"password", password}});
  ASSERT_TRUE(protect.ok) << protect.line;
  EXPECT_EQ(protect.line.find(password), std::string::npos);
  for (const auto& event : protect.events) EXPECT_EQ(event.dump().find(password), std::string::npos);
  const fs::path locked = location(protect.value["results"][0]);
  const std::string encryption =
      run_command({"qpdf", "--show-encryption", "--password=" + password, locked.string()}).out;
  EXPECT_NE(encryption.find("R = 6"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("AESv3"), std::string::npos) << encryption;
  EXPECT_EQ(run_command({"qpdf", "--password=" + password, "--check", locked.string()}).exit_code, 0);
  // The same step without a password. The run itself still answers, and the failure is reported on
  // the file's result.
  auto without =
      run_ok(json::array({{{"op", "protect"}}}), {input},
             {{"flow", {{"steps", json::array({{{"op", "protect"}}})}, {"output", {{"pattern", "{name}-nopw"}}}}}});
  EXPECT_EQ(without["results"][0]["error"], "Password protect: no password was given for this run");

  // Merge: the pages of all.
  json merged = run_ok(json::array({{{"op", "merge"}}}), {input, scan, input});
  // One result for each of the three inputs and a fourth, at index 3, for the merged file.
  ASSERT_EQ(merged["results"].size(), 4u);
  const json& joined = merged["results"][3];
  EXPECT_EQ(joined["inputs"], json({"report.pdf", "scan.pdf", "report.pdf"}));
  // Four pages of the report, one of the scan and four of the report again: an input named twice
  // is merged twice.
  EXPECT_EQ(qpdf_page_count(location(joined)), 9);
  EXPECT_EQ(location(joined).filename(), "report-processed (2).pdf");  // the protected copy has the plain name
  expect_sound(input, location(joined));

  // The exports give the export commands' files.
  const auto handle = driver.ok("open_document", {{"path", input.string()}})["handle"];
  // The export commands write the reference files first; the flow's exports of the same input must
  // then have the same content.
  driver.ok("export_text_cmd", {{"request", {{"handle", handle}, {"outputPath", (folder / "direct.txt").string()}}}});
  driver.ok("export_markdown_cmd",
            {{"request", {{"handle", handle}, {"outputPath", (folder / "direct.md").string()}}}});
  json text = run_ok(json::array({{{"op", "exportText"}}}), {input});
  json markdown = run_ok(json::array({{{"op", "exportMarkdown"}}}), {input});
  EXPECT_EQ(location(text["results"][0]).filename(), "report-processed.txt");
  EXPECT_EQ(read_text(location(text["results"][0])), read_text(folder / "direct.txt"));
  EXPECT_EQ(read_text(location(markdown["results"][0])), read_text(folder / "direct.md"));
}

// The number of annotations qpdf's JSON shows in the pages' /Annots arrays.
std::size_t annotation_count(const fs::path& file) {
  // Two keys are needed: "pages" names each page's object, and "qpdf" holds the objects those
  // names lead to.
  const json parsed = json::parse(
      run_command({"qpdf", "--json", "--json-key=pages", "--json-key=qpdf", file.string()}).out, nullptr, false);
  // Output that cannot be parsed counts as 0, so a caller should first make sure that its source
  // gives a positive count.
  if (!parsed.is_object()) return 0;
  // The "qpdf" entry is an array whose second element maps names such as "obj:12 0 R" to the
  // objects.
  const json& objects = parsed["qpdf"][1];
  // Follows one reference: "12 0 R" is looked up as "obj:12 0 R" and gives that object's value.
  // Anything that is not a reference comes back as it is, and a missing object becomes null.
  auto resolve = [&](const json& value) -> json {
    if (value.is_string() && value.get<std::string>().ends_with(" R")) {
      const std::string key = "obj:" + value.get<std::string>();
      return objects.contains(key) ? objects[key].value("value", json()) : json();
    }
    return value;
  };
  std::size_t count = 0;
  for (const auto& page : parsed["pages"]) {
    // Resolved twice, because the page is named by reference and its /Annots may be a direct array
    // or a reference of its own. A page without /Annots adds nothing.
    const json annots = resolve(resolve(page["object"]).value("/Annots", json::array()));
    if (annots.is_array()) count += annots.size();
  }
  return count;
}

TEST_F(FlowCommands, MarkupStepsCheckedByQpdf) {
  const fs::path annotated = copy("annotated/pdfbox-AnnotationTypes.pdf", "notes.pdf");
  ASSERT_GT(annotation_count(annotated), 0u);
  json flattened = run_ok(json::array({{{"op", "flatten"}}}), {annotated});
  ASSERT_TRUE(flattened["results"][0]["ok"].get<bool>()) << flattened.dump();
  const fs::path flat = location(flattened["results"][0]);
  // Fewer and not none, since flattening leaves some annotations, such as links, in place.
  EXPECT_LT(annotation_count(flat), annotation_count(annotated));
  // Only the start of the note is fixed here; the rest depends on what the file holds.
  EXPECT_TRUE(flattened["results"][0]["notes"][0]["text"].get<std::string>().starts_with("Flattened "))
      << flattened.dump();
  expect_sound(annotated, flat);

  json removed = run_ok(
      json::array({{{"op", "removeMarkup"}}}), {annotated},
      {{"flow", {{"steps", json::array({{{"op", "removeMarkup"}}})}, {"output", {{"pattern", "{name}-clean"}}}}}});
  ASSERT_TRUE(removed["results"][0]["ok"].get<bool>()) << removed.dump();
  const fs::path clean = location(removed["results"][0]);
  EXPECT_LT(annotation_count(clean), annotation_count(annotated));
  EXPECT_TRUE(removed["results"][0]["notes"][0]["text"].get<std::string>().starts_with("Removed ")) << removed.dump();
  expect_sound(annotated, clean);
}

TEST_F(FlowCommands, RedactStepRemovesTheWordForGood) {
  const fs::path input = copy(kFourPages, "letter.pdf");
  const fs::path other = copy(kFourPages, "copy.pdf");
  // The word must be there to begin with, or its absence later would prove nothing.
  ASSERT_NE(pdftotext(input, 1).find("meaning"), std::string::npos);
  json summary = run_ok(json::array({{{"op", "redact"}, {"terms", {"meaning"}}, {"fill", "black"}}}), {input, other});
  ASSERT_TRUE(summary["results"][0]["ok"].get<bool>()) << summary.dump();
  const fs::path redacted = location(summary["results"][0]);
  for (int page = 1; page <= 4; ++page) EXPECT_EQ(pdftotext(redacted, page).find("meaning"), std::string::npos) << page;
  // qpdf's QDF form expands the compressed streams, and object streams are turned off, so a plain
  // search also reaches text that pdftotext would not show.
  const fs::path qdf = folder / "qdf.pdf";
  run_command({"qpdf", "--qdf", "--object-streams=disable", redacted.string(), qdf.string()});
  EXPECT_EQ(read_text(qdf).find("meaning"), std::string::npos);
  expect_sound(input, redacted);
  const std::string note = summary["results"][0]["notes"].back()["text"];
  EXPECT_TRUE(note.starts_with("Redacted ")) << note;

  ASSERT_TRUE(summary["summaryLocation"].is_string());
  EXPECT_EQ(fs::path(summary["summaryLocation"].get<std::string>()), out / "redaction-summary.txt");
  const std::string text = read_text(out / "redaction-summary.txt");
  // The whole summary, character by character: a header with the flow, its steps and the counts,
  // then a block for each input with its output and the step's note, in the order of the inputs
  // and parted by blank lines.
  const std::string expected = "Flow: Test\nSteps: Find & redact\nOutputs: 2 written, 0 failed\n\nletter.pdf → " +
                               (out / "letter-processed.pdf").string() + "\n  Find & redact: " + note +
                               "\n\ncopy.pdf → " + (out / "copy-processed.pdf").string() + "\n  Find & redact: " +
                               summary["results"][1]["notes"].back()["text"].get<std::string>() + "\n";
  EXPECT_EQ(text, expected);

  // No match: the input passes unchanged.
  json none = run_ok(json::array({{{"op", "redact"}, {"terms", {"zebra-unicorn"}}}}), {input},
                     {{"flow",
                       {{"steps", json::array({{{"op", "redact"}, {"terms", {"zebra-unicorn"}}}})},
                        {"output", {{"pattern", "{name}-none"}}}}}});
  EXPECT_EQ(none["results"][0]["notes"][0]["text"], "Nothing to redact was found");
  // Byte for byte the same, so a flow that changes nothing must not even save the file anew.
  EXPECT_EQ(read_bytes(location(none["results"][0])), read_bytes(input));
}

TEST_F(FlowCommands, CorpusRunGoesOnPastFilesThatFail) {
  const std::vector<std::string> good = {kFourPages,
                                         "annotated/qpdf-comment-annotation.pdf",
                                         "forms/pypdf-form.pdf",
                                         "incremental/qpdf-incremental-1.pdf",
                                         "tables-columns/pdfminer-table1.pdf",
                                         kScan};
  std::vector<fs::path> inputs;
  for (const auto& relative : good) inputs.push_back(copy(relative));
  const fs::path encrypted = copy("encrypted/pdfbox-PasswordSample-256bit.pdf");
  const fs::path broken = copy("malformed/ocrmypdf-invalid.pdf");
  // The protected file goes in third, with good files after it, so the run has to go on past a
  // failure in the middle. The broken one comes last.
  inputs.insert(inputs.begin() + 2, encrypted);
  inputs.push_back(broken);
  const json steps = json::array({{{"op", "rotate"}, {"degrees", 180}},
                                  {{"op", "numberPages"}},
                                  {{"op", "setProperties"}, {"subject", "Batch {name}"}},
                                  {{"op", "compress"}}});
  json summary = run_ok(steps, inputs);
  // Results come one for each input and in the same order, failed ones included, which lets the
  // loop below match them by index.
  ASSERT_EQ(summary["results"].size(), inputs.size());
  EXPECT_FALSE(summary["cancelled"].get<bool>());
  std::size_t written = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const json& result = summary["results"][i];
    SCOPED_TRACE(inputs[i].filename().string());
    if (inputs[i] == encrypted) {
      EXPECT_EQ(result["error"],
                "This file is password-protected. A flow cannot open it; save an unprotected copy first.");
    } else if (inputs[i] == broken) {
      // Only some message is required here, whereas the protected file must give its exact text.
      EXPECT_FALSE(result["ok"].get<bool>());
      EXPECT_TRUE(result["error"].is_string());
    } else {
      ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
      ++written;
      expect_sound(inputs[i], location(result));
      // One note for each of the four steps.
      EXPECT_EQ(result["notes"].size(), 4u);
      const std::string subject = run_command({"pdfinfo", location(result).string()}).out;
      EXPECT_NE(subject.find("Subject:         Batch " + inputs[i].stem().string()), std::string::npos) << subject;
      // Written files are done here; the check after the branches is for the failed ones, which
      // must have no location.
      continue;
    }
    EXPECT_TRUE(result["location"].is_null());
  }
  EXPECT_EQ(written, good.size());
  // Counts every entry in the output folder, so a leftover from a failed file would show as well
  // as a finished output.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) ++files;
  EXPECT_EQ(files, good.size()) << "nothing is written for the files that failed";
}

TEST_F(FlowCommands, SavedFlowsAndRefusals) {
  // Null before anything was saved, which holds because this test has a data folder of its own.
  EXPECT_TRUE(driver.ok("load_flows_cmd").is_null());
  driver.ok("save_flows_cmd", {{"json", R"({"version":1,"flows":[]})"}});
  // The saved text comes back as the same string and not as parsed JSON.
  EXPECT_EQ(driver.ok("load_flows_cmd"), R"({"version":1,"flows":[]})");
  EXPECT_TRUE(fs::exists(folder / "data" / "com.vellumcraft.desktop" / "flows.json"));

  const fs::path input = copy(kFourPages);
  // Built by hand and changed step by step: before each call just one part is wrong, so the
  // refusal can be traced to it.
  json request = {{"flow", {{"steps", json::array()}}}, {"inputs", {input.string()}}, {"outputDir", out.string()}};
  auto empty = driver.call("run_flow_cmd", {{"request", request}, {"onProgress", "__CHANNEL__:1"}});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.value, json({{"Doc", "A flow needs at least one step."}}));
  request["flow"]["steps"] = json::array({{{"op", "rotate"}, {"degrees", 90}}});
  // An existing file in place of a folder. The steps are valid by now, so this is the only thing
  // to refuse.
  request["outputDir"] = input.string();
  auto file = driver.call("run_flow_cmd", {{"request", request}, {"onProgress", "__CHANNEL__:1"}});
  EXPECT_EQ(file.value, json({{"Io", input.string() + " is not a folder"}}));
  // Refused before the first file is started, so no progress was sent.
  EXPECT_TRUE(file.events.empty());
  request["outputDir"] = out.string();
  // The folder is valid again and only the channel lacks the "__CHANNEL__:" form. Such an argument
  // error comes as a plain string, not as an object with a kind.
  auto channel = driver.call("run_flow_cmd", {{"request", request}, {"onProgress", "channel 1"}});
  EXPECT_FALSE(channel.ok);
  EXPECT_NE(channel.value.get<std::string>().find("invalid args `onProgress` for command `run_flow_cmd`"),
            std::string::npos);
}

// The page asks the check a run makes: issues by step and code, and a run refuses what it finds.
TEST_F(FlowCommands, TheCheckIsTheRunsOwn) {
  const auto check = [&](const json& steps) { return driver.ok("check_flow_cmd", {{"flow", {{"steps", steps}}}}); };
  // An empty flow has no step to blame, so the step is null.
  EXPECT_EQ(check(json::array()), json::array({{{"step", nullptr}, {"code", "empty"}}}));
  // Steps count from zero and one step can have several issues. Both rotate and the merges come
  // after an export, 45 degrees is refused, and only the second merge, step 3, is also one too
  // many.
  EXPECT_EQ(check(json::array(
                {{{"op", "exportText"}}, {{"op", "rotate"}, {"degrees", 45}}, {{"op", "merge"}}, {{"op", "merge"}}})),
            json::parse(R"([{"step":1,"code":"afterExport"},{"step":1,"code":"badRotation"},
                            {"step":2,"code":"afterExport"},{"step":3,"code":"afterExport"},
                            {"step":3,"code":"secondMerge"}])"));
  // A search term of blanks alone counts as nothing to find, and the steps after protect are each
  // reported.
  EXPECT_EQ(check(json::array({{{"op", "protect"}}, {{"op", "compress"}}, {{"op", "redact"}, {"terms", {" "}}}})),
            json::parse(R"([{"step":1,"code":"afterProtect"},{"step":2,"code":"afterProtect"},
                            {"step":2,"code":"nothingToFind"}])"));
  EXPECT_EQ(check(json::array({{{"op", "rotate"}, {"degrees", 90}}, {{"op", "watermark"}, {"text", "DRAFT"}}})),
            json::array());

  // A watermark that would draw nothing visible is refused by the check and by the run alike.
  const json invisible = json::array({{{"op", "watermark"}, {"text", "\uFEFF\u200B"}}});
  EXPECT_EQ(check(invisible), json::array({{{"step", 0}, {"code", "emptyWatermark"}}}));
  const fs::path input = copy(kFourPages);
  const json request = {{"flow", {{"steps", invisible}}}, {"inputs", {input.string()}}, {"outputDir", out.string()}};
  auto run = driver.call("run_flow_cmd", {{"request", request}, {"onProgress", "__CHANNEL__:1"}});
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.value, json({{"Doc", "The watermark has no text."}}));
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(FlowCommands, StopAfterTheFirstFile) {
  std::vector<std::string> inputs;
  // Scans: each file takes long enough that the stop arrives while the run works.
  for (int i = 0; i < 20; ++i) inputs.push_back(copy(kScan, "f" + std::to_string(i) + ".pdf").string());
  const std::string password = "Stop-secret-42";
  json request = {
      {"flow", {{"steps", json::array({{{"op", "compress"}, {"level", "balanced"}}, {{"op", "protect"}}})}}},
      {"inputs", inputs},
      {"outputDir", out.string()},
      {"password", password}};
  // Written as a raw line and not through driver.call, because the stop has to be sent while the
  // run is still going, between its progress lines.
  driver.write_line(
      json({{"id", 7}, {"cmd", "run_flow_cmd"}, {"args", {{"request", request}, {"onProgress", "__CHANNEL__:3"}}}})
          .dump());
  json answer;
  bool cancel_sent = false;
  std::vector<json> lines;
  while (true) {
    json line = driver.next_line();
    // Anything but an object ends the test here, so the loop does not go on without an answer.
    ASSERT_TRUE(line.is_object());
    lines.push_back(line);
    EXPECT_EQ(line.dump().find(password), std::string::npos);
    // The first finished file triggers the stop, and the flag keeps it from being sent again for
    // files that finish before it takes effect.
    if (line.contains("event") && line["event"]["kind"] == "fileFinished" && !cancel_sent) {
      EXPECT_EQ(line["id"], 7);
      driver.write_line(R"({"cmd": "cancel_flow_cmd"})");
      cancel_sent = true;
    }
    // The run's answer carries both "ok" and the id. A line with "ok" but no id, as a request sent
    // without one might get, is not taken for it.
    if (line.contains("ok") && line.contains("id")) {
      answer = line["ok"];
      break;
    }
  }
  EXPECT_TRUE(answer["cancelled"].get<bool>());
  const std::size_t results = answer["results"].size();
  EXPECT_GE(results, 1u);
  // Fewer results than the 20 inputs shows that the run really stopped early; files never reached
  // are not listed.
  EXPECT_LT(results, inputs.size());
  std::size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    ++outputs;
    EXPECT_EQ(read_text(entry.path()).find(password), std::string::npos);
  }
  std::size_t ok = 0;
  for (const auto& result : answer["results"]) ok += result["ok"].get<bool>() ? 1 : 0;
  EXPECT_EQ(outputs, ok);
  // With the line above: each listed result succeeded and has exactly one file, so the stop leaves
  // neither a failed result nor a stray output behind.
  EXPECT_EQ(ok, results);
}

TEST_F(FlowCommands, SameNamedInputsAndAnEncryptMention) {
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  // Two inputs with the same file name in different folders, so both ask for the output name
  // r-processed.pdf.
  const fs::path a = folder / "a" / "r.pdf";
  const fs::path b = folder / "b" / "r.pdf";
  fs::copy_file(corpus_dir() / kFourPages, a);
  // An unprotected file that says /Encrypt in its text is not refused as protected.
  write_bytes(b, pdf_from_template(
                     "%PDF-1.7\n"
                     "{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                     "{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                     "{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj\n"
                     "{{object 4}} << {{streamlen}} >>\nstream\n% /Encrypt 9 0 R\n0 0 m\nendstream\nendobj\n"
                     "{{xref}}trailer << /Size {{size}} /Root 1 0 R >>\n{{startxref}}\n%%EOF\n"));
  // Overwriting applies to files from before the run. Within it the second input must not replace
  // the first one's output and gets " (2)" instead.
  json summary = run_ok(
      json::array({{{"op", "rotate"}, {"degrees", 90}}}), {a, b},
      {{"flow",
        {{"steps", json::array({{{"op", "rotate"}, {"degrees", 90}}})}, {"output", {{"onConflict", "overwrite"}}}}}});
  ASSERT_EQ(summary["results"].size(), 2u);
  EXPECT_TRUE(summary["results"][1]["ok"].get<bool>()) << summary.dump();
  EXPECT_EQ(location(summary["results"][0]), out / "r-processed.pdf");
  EXPECT_EQ(location(summary["results"][1]), out / "r-processed (2).pdf");
  // The page counts tell which input went into which file: four pages from the corpus copy and one
  // from the file built above.
  EXPECT_EQ(qpdf_page_count(out / "r-processed.pdf"), 4);
  EXPECT_EQ(qpdf_page_count(out / "r-processed (2).pdf"), 1);
}

}  // namespace
}  // namespace vellum::testsupport
