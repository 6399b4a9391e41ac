// OCR through the driver. The back-end run on the scanned corpus, checked against Tesseract's
// own reading of the very bitmaps the run recognised (a wrapper keeps each page image): the
// search finds its words, and poppler puts each where Tesseract boxed it. The failures with
// small stand-in programs; the web page's text layer.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands_fixture.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Tesseract's threads only fight each other on a busy machine; every run here takes one.
void one_thread_per_tesseract() { ::setenv("OMP_THREAD_LIMIT", "1", 1); }

void ts_touch(const fs::path& path) { std::ofstream{path}; }

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

struct TsvWord {
  std::string text;
  double left = 0, top = 0, width = 0, height = 0;  // pixels
};

// The words of Tesseract's TSV output: the words the command should have.
std::vector<TsvWord> tesseract_words(const std::string& tsv) {
  std::vector<TsvWord> words;
  std::istringstream lines(tsv);
  std::string line;
  std::getline(lines, line);  // the header: level ... left top width height conf text
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 12 || fields[0] != "5" || std::stod(fields[10]) < 0) continue;
    std::string text = fields[11];
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
    if (text.empty()) continue;
    words.push_back({text, std::stod(fields[6]), std::stod(fields[7]), std::stod(fields[8]), std::stod(fields[9])});
  }
  return words;
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& png) {
  const auto bytes = read_bytes(png);
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes.at(at)} << 24) | (std::uint32_t{bytes.at(at + 1)} << 16) |
           (std::uint32_t{bytes.at(at + 2)} << 8) | bytes.at(at + 3);
  };
  return {be32(16), be32(20)};
}

struct BoxedWord {
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// pdftotext -bbox of one page (1-based): the words on the page as shown (turned, and cut to its
// crop box), top left origin.
std::vector<BoxedWord> poppler_words(const fs::path& file, int page) {
  auto out = run_command(
      {"pdftotext", "-bbox", "-cropbox", "-f", std::to_string(page), "-l", std::to_string(page), file.string(), "-"});
  std::vector<BoxedWord> words;
  const Pattern pattern(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (const Match& m : pattern.all(out.out))
    words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  return words;
}

std::string xml_text(std::string text) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"},
                          {"<", "&lt;"},
                          {">", "&gt;"},
                          {"\"", "&quot;"},
                          {"'", "&apos;"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

bool alphanumeric(const std::string& text) {
  return text.size() >= 3 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

class OcrCommands : public CommandsTest {
 protected:
  static void SetUpTestSuite() { one_thread_per_tesseract(); }

  // A Tesseract that keeps every page image it is given (pages/0.png, 1.png, ...), then is the
  // real one and keeps what it was asked and what it answered (readings/0.args, 0.tsv, ...):
  // the words the checks hold the layer to are the real Tesseract's reading of the very image
  // the command used, read once. The driver that runs it.
  DispatchProcess& recording_driver() {
    const std::string pages = (folder / "pages").string(), readings = (folder / "readings").string();
    fs::create_directory(pages);
    fs::create_directory(readings);
    write_script(folder / "tesseract",
                 "if [ \"$1\" = --version ]; then exec /usr/bin/tesseract --version; fi\n"
                 "n=$(ls '" +
                     pages +
                     "' | wc -l)\n"
                     "cp \"$1\" '" +
                     pages +
                     "/'$n.png\n"
                     "shift\n"
                     "printf '%s\\n' \"$@\" > '" +
                     readings +
                     "/'$n.args\n"
                     "/usr/bin/tesseract '" +
                     pages + "/'$n.png \"$@\" > '" + readings +
                     "/'$n.tsv\n"
                     "status=$?\n"
                     "cat '" +
                     readings +
                     "/'$n.tsv\n"
                     "exit $status\n");
    ::setenv("VELLUMCRAFT_TESSERACT", (folder / "tesseract").c_str(), 1);
    recorder = std::make_unique<DispatchProcess>();
    return *recorder;
  }

  void TearDown() override { ::unsetenv("VELLUMCRAFT_TESSERACT"); }

  // Recognises the open document, saves the result, and checks every page against Tesseract's
  // own reading of the page image the command used.
  void check_recognised(DispatchProcess& d, const json& opened, const fs::path& input) {
    json info = d.ok("ocr_document_cmd", {{"request", {{"handle", handle_of(opened)}}}});
    ASSERT_TRUE(info.is_object());
    EXPECT_NE(handle_of(info), handle_of(opened));
    EXPECT_EQ(info["can_undo"], true);
    const fs::path out = folder / "recognised.pdf";
    d.ok("save_document_as", {{"handle", handle_of(info)}, {"path", out.string()}});
    EXPECT_TRUE(passes_qpdf_check(input, out));

    std::size_t words_seen = 0;
    for (std::uint32_t page = 0; page < info["page_count"]; ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      const fs::path png = folder / "pages" / (std::to_string(page) + ".png");
      ASSERT_TRUE(fs::exists(png));
      const auto [width_px, height_px] = png_size(png);
      const double sx = info["page_sizes"][page]["width"].get<double>() / width_px;
      const double sy = info["page_sizes"][page]["height"].get<double>() / height_px;
      EXPECT_EQ(width_px,
                static_cast<std::uint32_t>(std::lround(200 * info["page_sizes"][page]["width"].get<double>() / 72)));
      const auto found = poppler_words(out, static_cast<int>(page) + 1);
      // Asked as `tesseract <png> stdout -l eng --psm 1 tsv`.
      EXPECT_EQ(read_text(folder / "readings" / (std::to_string(page) + ".args")), "stdout\n-l\neng\n--psm\n1\ntsv\n");
      const std::vector<TsvWord> words =
          tesseract_words(read_text(folder / "readings" / (std::to_string(page) + ".tsv")));
      for (const TsvWord& word : words) {
        ++words_seen;
        // Poppler puts it where Tesseract boxed it: its left edge within 2 points, its height
        // overlapping the box.
        const double left = word.left * sx, top = word.top * sy, bottom = (word.top + word.height) * sy;
        const bool placed = std::any_of(found.begin(), found.end(), [&](const BoxedWord& w) {
          return w.text == xml_text(word.text) && std::abs(w.x_min - left) <= 2 && w.y_min < bottom && w.y_max > top;
        });
        // Tesseract sometimes boxes two neighbours over each other; poppler then reads them as
        // one word, which must hold this one where its box is.
        const bool overlapped = std::any_of(words.begin(), words.end(), [&](const TsvWord& other) {
          return &other != &word && other.left < word.left + word.width && word.left < other.left + other.width &&
                 other.top < word.top + word.height && word.top < other.top + other.height;
        });
        const bool merged = overlapped && std::any_of(found.begin(), found.end(), [&](const BoxedWord& w) {
                              return w.text.find(xml_text(word.text)) != std::string::npos && w.x_min <= left + 2 &&
                                     w.x_max >= left && w.y_min < bottom && w.y_max > top;
                            });
        EXPECT_TRUE(placed || merged) << word.text << " at " << left << ", " << top;
        if (!alphanumeric(word.text)) continue;
        json hits =
            d.ok("search_document_cmd",
                 {{"request",
                   {{"handle", handle_of(info)}, {"query", word.text}, {"matchCase", true}, {"wholeWord", false}}}});
        EXPECT_TRUE(std::any_of(hits["hits"].begin(), hits["hits"].end(), [&](const json& hit) {
          return hit["pageIndex"] == page;
        })) << word.text;
      }
    }
    EXPECT_GT(words_seen, 0u);
  }

  std::unique_ptr<DispatchProcess> recorder;
};

class ScannedFile : public OcrCommands, public testing::WithParamInterface<std::string> {};

TEST_P(ScannedFile, RecognisedWordsAreFoundWhereTesseractSawThem) {
  const fs::path input = copy(GetParam());
  DispatchProcess& d = recording_driver();
  check_recognised(d, d.ok("open_document", {{"path", input.string()}}), input);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ScannedFile, testing::ValuesIn(corpus_params({"scanned"})), corpus_param_name);

TEST_F(OcrCommands, ATurnedPageGetsItsWordsWhereTheyAreShown) {
  const fs::path source = copy("scanned/pikepdf-congress.pdf");
  const fs::path turned = folder / "turned.pdf";
  ASSERT_EQ(run_command({"qpdf", "--rotate=+90", source.string(), turned.string()}).exit_code, 0);
  DispatchProcess& d = recording_driver();
  json opened = d.ok("open_document", {{"path", turned.string()}});
  EXPECT_EQ(opened["page_sizes"][0]["rotation"], 90);
  check_recognised(d, opened, turned);
}

TEST_F(OcrCommands, ACroppedPageGetsItsWordsWhereTheyAreShown) {
  const fs::path source = copy("scanned/pikepdf-congress.pdf");
  DispatchProcess& d = recording_driver();
  json opened = d.ok("open_document", {{"path", source.string()}});
  json cropped =
      d.ok("crop_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {0}}, {"rect", {15, 20, 190, 250}}});
  EXPECT_EQ(cropped["page_sizes"][0]["box"], json({15.0, 20.0, 190.0, 250.0}));
  check_recognised(d, cropped, source);
}

// Stand-in programs named by the variable, each run through its own driver.
class OcrFailures : public OcrCommands {
 protected:
  DispatchProcess& stub_driver(const std::string& body) {
    write_script(folder / "stub", "if [ \"$1\" = --version ]; then exit 0; fi\n" + body);
    ::setenv("VELLUMCRAFT_TESSERACT", (folder / "stub").c_str(), 1);
    recorder = std::make_unique<DispatchProcess>();
    return *recorder;
  }
  json opened(DispatchProcess& d, const std::string& relative = "scanned/pikepdf-congress.pdf") {
    return d.ok("open_document", {{"path", copy(relative).string()}});
  }
  // The document is as it was: the same handle, nothing to undo.
  void unchanged(DispatchProcess& d, const json& info) {
    EXPECT_EQ(d.err("undo_cmd", {{"handle", handle_of(info)}}), json({{"Doc", "nothing to undo"}}));
  }
};

TEST_F(OcrFailures, AProgramThatFailsAnswersItsStandardError) {
  DispatchProcess& d = stub_driver(
      "echo 'Error opening data file eng.traineddata' >&2\necho 'Failed loading language eng' >&2\nexit 1\n");
  json info = opened(d);
  EXPECT_EQ(d.err("ocr_document_cmd", {{"request", {{"handle", handle_of(info)}}}}),
            json({{"Ocr",
                   "tesseract exited with an error: Error opening data file eng.traineddata\nFailed loading language "
                   "eng\n"}}));
  unchanged(d, info);
}

TEST_F(OcrFailures, OutputWithoutItsColumnsIsRefused) {
  DispatchProcess& d =
      stub_driver("printf 'level\\tleft\\ttop\\twidth\\theight\\ttext\\n5\\t1\\t1\\t1\\t1\\tword\\n'\n");
  json info = opened(d, "scanned/ocrmypdf-multipage.pdf");
  EXPECT_EQ(
      d.err("ocr_document_cmd", {{"request", {{"handle", handle_of(info)}, {"dpi", 20}}}}),
      json({{"Ocr", "tesseract exited with an error: unexpected TSV output: its first line has no \"conf\" column"}}));
  unchanged(d, info);
}

TEST_F(OcrFailures, MegabytesOfErrorsComeBackAsTheirLastLines) {
  DispatchProcess& d =
      stub_driver("head -c 6000000 /dev/zero | tr '\\0' x >&2\necho >&2\necho 'Error: the last line' >&2\nexit 2\n");
  json info = opened(d);
  EXPECT_EQ(d.err("ocr_document_cmd", {{"request", {{"handle", handle_of(info)}}}}),
            json({{"Ocr", "tesseract exited with an error: \u2026\nError: the last line\n"}}));
  unchanged(d, info);
}

// The run takes no turn from the calls after it: while Tesseract works (here until the test
// lets it go) a read of the same document and the open of another are answered, and the run's
// own answer comes when it ends.
TEST_F(OcrFailures, OtherCallsAreAnsweredWhileItRuns) {
  const fs::path go = folder / "go";
  DispatchProcess& d = stub_driver(
      "i=0; while [ ! -e '" + go.string() +
      "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
      "printf 'level\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n5\\t10\\t10\\t80\\t20\\t90\\tMeanwhile\\n'\n");
  json info = opened(d);
  d.write_line(
      json({{"id", 1}, {"cmd", "ocr_document_cmd"}, {"args", {{"request", {{"handle", handle_of(info)}}}}}}).dump());
  d.write_line(json({{"id", 2}, {"cmd", "document_properties_cmd"}, {"args", {{"handle", handle_of(info)}}}}).dump());
  d.write_line(json({{"id", 3}, {"cmd", "open_document"}, {"args", {{"path", copy(kFourPages).string()}}}}).dump());
  const json second = d.next_line();
  const json third = d.next_line();
  ts_touch(go);
  EXPECT_EQ(second["id"], 2) << second.dump().substr(0, 200);
  EXPECT_TRUE(second.contains("ok"));
  EXPECT_EQ(third["id"], 3) << third.dump().substr(0, 200);
  EXPECT_EQ(third["ok"]["page_count"], 4);
  json run = second["id"] == 1 ? second : third["id"] == 1 ? third : d.next_line();
  EXPECT_EQ(run["id"], 1);
  ASSERT_TRUE(run.contains("ok")) << run.dump();
  EXPECT_NE(handle_of(run["ok"]), handle_of(info));
  const fs::path out = folder / "recognised.pdf";
  d.ok("save_document_as", {{"handle", handle_of(run["ok"])}, {"path", out.string()}});
  EXPECT_NE(pdftotext(out, 1).find("Meanwhile"), std::string::npos);
}

TEST_F(OcrFailures, BadLanguagesAndHandlesAreRefused) {
  DispatchProcess& d = stub_driver("touch '" + (folder / "ran").string() + "'\nexit 1\n");
  json info = opened(d);
  for (const char* lang : {"../x", "-psm", "eng+../../etc/x"}) {
    const json error = d.err("ocr_document_cmd", {{"request", {{"handle", handle_of(info)}, {"lang", lang}}}});
    EXPECT_TRUE(
        error["Ocr"].get<std::string>().starts_with(std::string("\"") + lang + "\" is not a Tesseract language list"))
        << error;
  }
  EXPECT_FALSE(fs::exists(folder / "ran")) << "the program never ran";
  EXPECT_EQ(d.err("ocr_document_cmd", {{"request", {{"handle", 999}}}}), json({{"UnknownHandle", 999}}));
  EXPECT_EQ(d.err("ocr_page_sizes_cmd", {{"handle", 999}}), json({{"Engine", "unknown document handle 999"}}));
  EXPECT_EQ(d.ok("ocr_page_sizes_cmd", {{"handle", handle_of(info)}}),
            json::array({{{"width", 200.0}, {"height", 304.0}}}));
  unchanged(d, info);
}

TEST_F(CommandsTest, TheWebPagesWordsBecomeOneUndoStep) {
  const fs::path path = copy("plain/samplefiles-pdflatex-4-pages.pdf");
  json info = open(path);
  auto word = [](const char* text, double left) {
    return json{{"text", text}, {"left", left}, {"top", 300}, {"width", 400}, {"height", 60}, {"confidence", 90}};
  };
  auto page = [&](int index, json words) {
    return json{{"page_index", index},    {"page_width_pt", 612},    {"page_height_pt", 792},
                {"image_width_px", 2550}, {"image_height_px", 3300}, {"words", std::move(words)}};
  };
  json layered = driver.ok(
      "ocr_add_text_layer_cmd",
      {{"request",
        {{"handle", handle_of(info)},
         {"pages", {page(0, {word("Zebrafish", 300)}), page(2, {word("Quokka", 300), word("東京", 900)})}}}}});
  ASSERT_TRUE(layered.is_object());
  const fs::path out = folder / "layered.pdf";
  driver.ok("save_document_as", {{"handle", handle_of(layered)}, {"path", out.string()}});
  EXPECT_TRUE(passes_qpdf_check(path, out));
  EXPECT_NE(pdftotext(out, 1).find("Zebrafish"), std::string::npos);
  EXPECT_NE(pdftotext(out, 3).find("Quokka"), std::string::npos);
  EXPECT_NE(pdftotext(out, 3).find("東京"), std::string::npos);
  json undone = driver.ok("undo_cmd", {{"handle", handle_of(layered)}});
  EXPECT_EQ(undone["can_undo"], false) << "both pages in one step";
  // One malformed word refuses the whole request before the document is touched.
  json bad =
      driver
          .call(
              "ocr_add_text_layer_cmd",
              {{"request",
                {{"handle", handle_of(undone)}, {"pages", {page(0, {word("Fine", 0)}), page(1, {{{"text", "x"}}})}}}}})
          .value;
  EXPECT_EQ(bad, "invalid args `request` for command `ocr_add_text_layer_cmd`: missing field `left`");
  EXPECT_EQ(driver.ok("redo_cmd", {{"handle", handle_of(undone)}})["can_undo"], true) << "the history was left alone";
}

}  // namespace
}  // namespace vellum::testsupport
