// The document-wide tools through the driver: protected files of the corpus opened, edited and
// saved; protected and compressed copies; page numbers, watermarks and the properties.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "commands_fixture.hpp"
#include "page_pixels.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sets an environment variable for the life of the value (the driver process inherits it).
class EnvironmentScope {
 public:
  // The old value is copied into a string before setenv runs, since the memory getenv points at
  // may change with that call. The last argument, 1, makes setenv replace a value already there.
  EnvironmentScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts the old value back, or removes the variable when there was none, so that a variable once
  // unset does not end up set but empty.
  ~EnvironmentScope() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object, as a string literal does.
  const char* name_;
  // Empty when the variable was not set at all, which differs from holding an empty string.
  std::optional<std::string> old_;
};

// A folder of the test's own under the run's working parent, when the run names one.
std::optional<TempDir> own_working_folder() {
  // std::in_place builds the TempDir inside the optional, so the folder's owner is neither copied
  // nor moved.
  if (auto parent = working_parent()) return std::optional<TempDir>(std::in_place, *parent);
  return std::nullopt;
}

// A driver whose working copies live in a folder of the test, so the test can look at them.
struct WatchedDriver {
  // The order of the members matters. They are built from top to bottom, so the folders exist
  // before the environment names them and the environment is set before the driver starts. They
  // are destroyed from bottom to top, so the driver is gone before the variable is restored and
  // the folders are released.
  TempDir folder;
  std::optional<TempDir> working = own_working_folder();
  // Uses the folder under the run's working parent when there is one, and otherwise a "run" folder
  // made inside the test's own. It reads working and folder, so both must be declared above it.
  fs::path run = [this] {
    if (working) return working->path();
    fs::create_directories(folder / "run");
    return folder / "run";
  }();
  EnvironmentScope runtime{"XDG_RUNTIME_DIR", run.string()};
  DispatchProcess driver;

  // Searches below run at any depth and keeps regular files ending in .pdf, so other files the
  // driver puts there do not disturb the counts.
  std::vector<fs::path> working_copies() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(run))
      if (entry.is_regular_file() && entry.path().extension() == ".pdf") out.push_back(entry.path());
    return out;
  }
  // Tests edit and save this copy, which leaves the corpus file as the source to compare with.
  fs::path copy(const std::string& relative, const std::string& name) const {
    const fs::path target = folder / name;
    fs::copy_file(corpus_dir() / relative, target, fs::copy_options::overwrite_existing);
    return target;
  }
};

// Returns what qpdf prints about the protection, the file key included. The exit code is not
// looked at, so a password that fails shows up as missing text in the result.
std::string encryption_of(const fs::path& file, const std::string& password) {
  return run_command({"qpdf", "--password=" + password, "--show-encryption", "--show-encryption-key", file.string()})
      .out;
}

// Takes the hexadecimal digits after "Encryption key = ", or "(none)" when the text has no such
// line.
std::string key_of(const std::string& encryption) {
  const auto m = Pattern("Encryption key = ([0-9a-f]+)").search(encryption);
  return m ? (*m)[1] : "(none)";
}

// qpdf exits with 2 on errors and 3 on mere warnings, so a file with warnings still counts as
// opened. pdfinfo is told whether the password is the owner's or the user's, while qpdf takes
// either through one option.
bool opens_with(const fs::path& file, const std::string& password, bool as_owner = false) {
  return run_command({"qpdf", "--password=" + password, "--check", file.string()}).exit_code != 2 &&
         run_command({"pdfinfo", as_owner ? "-opw" : "-upw", password, file.string()}).exit_code == 0;
}

// Adds one protected form kept outside the encrypted folder, but only when the corpus is there, so
// that no parameter names a missing file.
std::vector<std::string> protected_files() {
  std::vector<std::string> files = corpus_params({"encrypted"});
  if (corpus_available()) files.push_back("forms/pikepdf-form_dd0293.pdf");
  return files;
}

class ProtectedCorpusFile : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
  }
  // An empty result stands for a file that opens without a password, and the tests below branch on
  // that.
  std::string user() const { return corpus_password(GetParam()).value_or(""); }
};

// Opened with its password and saved after a rotation: the file's own handler, whatever its
// revision (same dictionary values, ID and key; both passwords), with the update appended after
// the file's own bytes.
TEST_P(ProtectedCorpusFile, OpensEditsAndSavesProtected) {
  WatchedDriver w;
  const fs::path path = w.copy(GetParam(), "document.pdf");
  const std::vector<std::uint8_t> original = read_bytes(path);
  const std::string password = user();
  // A file whose user password is empty must also open with no password given. It is closed again
  // at once, so that exactly one working copy is there to be counted below.
  if (password.empty()) {
    json plain = w.driver.ok("open_document", {{"path", path.string()}});
    w.driver.ok("close_document", {{"handle", handle_of(plain)}});
  }
  json opened = w.driver.ok("open_document", {{"path", path.string()}, {"password", password}});
  ASSERT_TRUE(opened.is_object());
  ASSERT_EQ(w.working_copies().size(), 1u);
  // With --is-encrypted qpdf exits with 0 for a protected file and 2 for a plain one. The 2 here
  // and the 0 after the save show that protection is taken off the working copy and is back in the
  // user's file.
  EXPECT_EQ(run_command({"qpdf", "--is-encrypted", w.working_copies()[0].string()}).exit_code, 2)
      << "the working copy is plain";
  // The working copy is plain, yet the properties must still describe the user's file.
  EXPECT_EQ(w.driver.ok("document_properties_cmd", {{"handle", handle_of(opened)}})["encrypted"], true);

  json rotated =
      w.driver.ok("rotate_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  json saved = w.driver.ok("save_document", {{"handle", handle_of(rotated)}});
  EXPECT_EQ(saved["is_dirty"], false);
  EXPECT_EQ(run_command({"qpdf", "--is-encrypted", path.string()}).exit_code, 0);
  ASSERT_TRUE(opens_with(path, password));
  const std::vector<std::uint8_t> written = read_bytes(path);
  // The size is compared first because std::equal reads as many bytes from written as original
  // has, and would run past the end of a shorter file.
  EXPECT_TRUE(written.size() > original.size() && std::equal(original.begin(), original.end(), written.begin()))
      << "the file's own bytes begin the saved file";
  // The comparison goes back to the corpus file, since path has been overwritten by the save.
  const std::string source = (corpus_dir() / GetParam()).string();
  // The ID belongs to the check because the older handlers mix it into the file key, so a changed
  // ID would lock out both passwords. UE, OE and Perms come with the 256-bit handlers; for other
  // files the two sides need only show the same result.
  std::vector<std::string> paths{"trailer/ID"};
  for (const char* key : {"U", "O", "UE", "OE", "Perms", "P", "R", "V"})
    paths.push_back(std::string("trailer/Encrypt/") + key);
  const std::vector<std::string> ours = mutool_shown(path, password, paths);
  const std::vector<std::string> theirs = mutool_shown(source, password, paths);
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << paths[i];
  EXPECT_EQ(key_of(encryption_of(path, password)), key_of(encryption_of(source, password)));
  // An owner password is known only for some of the files, and the check is left out for the
  // others.
  if (const std::optional<std::string> owner = corpus_owner_password(GetParam())) {
    EXPECT_TRUE(opens_with(path, *owner, true));
  }
  // The rotation is in the saved file.
  auto info = run_command({"pdfinfo", "-upw", password, "-f", "1", "-l", "1", path.string()});
  // Asking for pages 1 to 1 makes pdfinfo print a line for that page. The pattern takes any
  // quarter turn, because the page may have had a rotation before: 270 and 90 more come to 0.
  EXPECT_TRUE(Pattern(R"(Page\s+1 rot:\s+(90|180|270|0))").found_in(info.out)) << info.out;
}

TEST_P(ProtectedCorpusFile, AWrongPasswordOpensNothing) {
  WatchedDriver w;
  const fs::path path = w.copy(GetParam(), "document.pdf");
  EXPECT_EQ(w.driver.err("open_document", {{"path", path.string()}, {"password", "not the password"}}),
            json({{"WrongPassword", "that password didn't open the document"}}));
  // A failed open must not leave a decrypted copy behind in the working folder.
  EXPECT_TRUE(w.working_copies().empty());
  // Files with an empty user password open without one, so only the others can be expected to ask.
  if (!user().empty()) {
    EXPECT_EQ(w.driver.err("open_document", {{"path", path.string()}}), json("PasswordRequired"));
  }
}

// The list is made when the tests are registered, before any SetUp runs, so protected_files has to
// cope with a missing corpus by itself.
INSTANTIATE_TEST_SUITE_P(Corpus, ProtectedCorpusFile, testing::ValuesIn(protected_files()), corpus_param_name);

TEST_F(CommandsTest, ProtectedCopy) {
  const fs::path path = copy("plain/samplefiles-pdflatex-4-pages.pdf");
  json opened = open(path);
  const fs::path output = folder / "protected.pdf";
  // An empty user password is refused before anything is written, as the check for the missing
  // output shows.
  EXPECT_EQ(
      driver.err("encrypt_document_cmd",
                 {{"request", {{"handle", handle_of(opened)}, {"outputPath", output.string()}, {"userPassword", ""}}}}),
      json({{"Doc", "A password is required."}}));
  EXPECT_FALSE(fs::exists(output));
  json written = driver.ok("encrypt_document_cmd", {{"request",
                                                     {{"handle", handle_of(opened)},
                                                      {"outputPath", output.string()},
                                                      {"userPassword", "u"},
                                                      {"allowPrint", false},
                                                      {"allowModify", false},
                                                      {"allowCopy", false},
                                                      {"allowAnnotate", false}}}});
  EXPECT_EQ(written, json({{"bytes", fs::file_size(output)}}));
  // With the four permissions denied the value is 0xFFFFF0C0 with the bit 512 added, which is text
  // extraction for accessibility. That makes 0xFFFFF2C0, and qpdf prints it as a signed number: "P
  // = -3392".
  EXPECT_NE(encryption_of(output, "u").find("P = " + std::to_string(static_cast<std::int32_t>(0xFFFFF0C0u | 512u))),
            std::string::npos);
  // qpdf exits with 0 here when the file cannot be opened without a password.
  EXPECT_EQ(run_command({"qpdf", "--requires-password", output.string()}).exit_code, 0);
  // The same text must come out of both files, so the protection has not changed the content.
  EXPECT_EQ(run_command({"pdftotext", "-upw", "u", output.string(), "-"}).out,
            run_command({"pdftotext", path.string(), "-"}).out);
  // The open document is left as it was: same handle, not dirty.
  json properties = driver.ok("document_properties_cmd", {{"handle", handle_of(opened)}});
  EXPECT_EQ(properties["encrypted"], false);
  EXPECT_EQ(properties["pageCount"], 4);
  EXPECT_EQ(driver.ok("save_document", {{"handle", handle_of(opened)}})["handle"], opened["handle"]);
  EXPECT_EQ(driver.err("encrypt_document_cmd",
                       {{"request", {{"handle", 999}, {"outputPath", output.string()}, {"userPassword", "u"}}}}),
            json({{"UnknownHandle", 999}}));
}

TEST_F(CommandsTest, StampCommandRefusals) {
  json opened = open(copy("plain/samplefiles-pdflatex-4-pages.pdf"));
  const std::uint64_t handle = handle_of(opened);
  // Starts from a request whose fields are valid and lays extra over it, so a refusal comes from
  // the fields the case names. driver.err records a failure if the call succeeds after all.
  auto watermark = [&](json extra) {
    json request = {{"handle", handle},     {"text", "A"},    {"location", "full"},
                    {"orientationDeg", 45}, {"opacity", 0.5}, {"textScale", 1}};
    request.update(extra);
    return driver.err("apply_watermark_cmd", {{"request", request}});
  };
  struct Case {
    json extra;
    const char* text;
  };
  // The first case also has a lone logoWidth, so its message shows that the location is checked
  // before the logo fields, and that "Top" is not taken for "top". "AAAA" is valid base64 for 3
  // bytes, one short of the 4 that a single RGBA pixel takes. In "AA*A" the asterisk is character
  // 42 at offset 2.
  const Case cases[] = {
      {{{"location", "Top"}, {"logoWidth", 2}},
       "unknown watermark location \"Top\" (expected top, bottom, top-bottom or full)"},
      {{{"logoWidth", 2}}, "logoRgbaBase64, logoWidth and logoHeight must be supplied together"},
      {{{"logoRgbaBase64", "AAAA"}, {"logoWidth", 1}},
       "logoRgbaBase64, logoWidth and logoHeight must be supplied together"},
      {{{"logoRgbaBase64", "AAA"}, {"logoWidth", 1}, {"logoHeight", 1}}, "logo is not valid base64: Invalid padding"},
      {{{"logoRgbaBase64", "AA*A"}, {"logoWidth", 1}, {"logoHeight", 1}},
       "logo is not valid base64: Invalid symbol 42, offset 2."},
      {{{"logoRgbaBase64", "AAAA"}, {"logoWidth", 1}, {"logoHeight", 1}},
       "logo buffer is 3 bytes but 1x1 RGBA needs 4"},
      {{{"text", "  "}}, "a watermark needs text, a logo, or both"},
      {{{"opacity", 2}}, "opacity must be within 0..=1, got 2"},
      {{{"orientationDeg", 90}}, "orientation must be 0 or 45 degrees, got 90"},
      {{{"textScale", 0}}, "text scale must be a positive finite number, got 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(watermark(c.extra), json({{"Doc", c.text}})) << c.extra.dump();

  // Uses call instead of err because the same helper also sends the request that must succeed. The
  // base names "x" as anchor and "y" as font, and that request goes through with them, so unknown
  // names there are no reason for a refusal.
  auto numbers = [&](json extra) {
    json request = {{"handle", handle},   {"prefix", ""},  {"suffix", ""}, {"startAt", 1},
                    {"digits", 0},        {"anchor", "x"}, {"font", "y"},  {"fontSize", 10},
                    {"color", {0, 0, 0}}, {"opacity", 1},  {"margin", 24}};
    request.update(extra);
    return driver.call("number_pages_cmd", {{"request", request}});
  };
  // An empty list is refused and does not stand for the whole document. Leaving pages out is what
  // numbers both pages in StampsLandWhereThePageIsShown.
  EXPECT_EQ(numbers({{"pages", json::array()}}).value, json({{"Doc", "no pages selected to stamp"}}));
  // The three bytes are the UTF-8 form of U+2192, a right arrow, which Latin-1 does not have.
  EXPECT_EQ(numbers({{"prefix", "\xE2\x86\x92"}}).value,
            json({{"Doc",
                   "stamp text contains characters this font can't draw (\"\xE2\x86\x92\"). Stamps use the PDF "
                   "standard fonts, which cover Latin-1 only."}}));
  // Refusals leave the handle as it was; digits above 20 pad to 20.
  auto numbered = numbers({{"digits", 25}, {"pages", {0}}});
  ASSERT_TRUE(numbered.ok) << numbered.line;
  const fs::path saved = folder / "numbered.pdf";
  driver.ok("save_document_as", {{"handle", numbered.value["handle"]}, {"path", saved.string()}});
  // Number 1 padded to 20 digits is 19 zeros and a 1. Finding that, and not finding 20 zeros
  // before the 1, pins the width to exactly 20 although 25 was asked for.
  EXPECT_NE(pdftotext(saved, 1).find(std::string(19, '0') + "1"), std::string::npos);
  EXPECT_EQ(pdftotext(saved, 1).find(std::string(20, '0') + "1"), std::string::npos);
}

// A page cut to [100 100 500 700] and a page turned a quarter: the page number lands at the
// bottom right corner the user sees and reads across it, the watermark's top band along the top
// the user sees.
TEST_F(CommandsTest, StampsLandWhereThePageIsShown) {
  // The two pages have no content, so the words found later can come only from the stamps.
  const fs::path file = folder / "shown.pdf";
  write_bytes(file,
              build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                         {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [100 100 500 700] >>"},
                         {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>"}}));
  json opened = open(file);
  json numbered = driver.ok("number_pages_cmd", {{"request",
                                                  {{"handle", handle_of(opened)},
                                                   {"prefix", "No. "},
                                                   {"suffix", ""},
                                                   {"startAt", 1},
                                                   {"digits", 3},
                                                   {"anchor", "bottomRight"},
                                                   {"font", "helvetica"},
                                                   {"fontSize", 10},
                                                   {"color", {0, 0, 0}},
                                                   {"opacity", 1},
                                                   {"margin", 24}}}});
  // Works on the handle the numbering returned; with the first handle the page numbers would not
  // be part of this edit.
  json marked = driver.ok("apply_watermark_cmd", {{"request",
                                                   {{"handle", handle_of(numbered)},
                                                    {"text", "TOPBAND"},
                                                    {"location", "top"},
                                                    {"orientationDeg", 0},
                                                    {"opacity", 0.5},
                                                    {"textScale", 1}}}});
  const fs::path saved = folder / "stamped.pdf";
  driver.ok("save_document_as", {{"handle", marked["handle"]}, {"path", saved.string()}});
  EXPECT_TRUE(passes_qpdf_check(saved));
  // The pages as shown: 400 x 600, and 792 x 612.
  const std::pair<double, double> shown[] = {{400, 600}, {792, 612}};
  for (int page = 1; page <= 2; ++page) {
    const auto [width, height] = shown[page - 1];
    const std::string where = "page " + std::to_string(page);
    bool number_found = false;
    std::size_t band_words = 0;
    for (const BboxWord& word : pdftotext_words(saved, page)) {
      // A word wider than it is high runs across the page as shown. A stamp that ignored the
      // Rotate of page 2 would come out higher than wide.
      EXPECT_GT(word.x1 - word.x0, word.y1 - word.y0) << where << " " << word.text << " reads across";
      // The prefix ends in a space, so pdftotext gives "No." and "001" as separate words, and only
      // the number is matched.
      if (word.text == "00" + std::to_string(page)) {
        number_found = true;
        // The right and bottom edges of the word lie one margin of 24 inside the shown page, with
        // y counted downwards. That is near 376 and 576 on page 1, and near 768 and 588 on page 2,
        // give or take 4.
        EXPECT_NEAR(word.x1, width - 24, 4) << where;
        EXPECT_NEAR(word.y1, height - 24, 4) << where;
      } else if (word.text == "TOPBAND") {
        ++band_words;
        // The band stays in the top quarter: above 150 of 600 on page 1 and above 153 of 612 on
        // page 2.
        EXPECT_LT(word.y1, 0.25 * height) << where;
      }
    }
    EXPECT_TRUE(number_found) << where;
    // The top band repeats its text, so a single word on the page would not be enough.
    EXPECT_GE(band_words, 2u) << where;
  }
}

TEST_F(CommandsTest, PropertiesRoundTrip) {
  json opened = open(copy("plain/samplefiles-pdflatex-4-pages.pdf"));
  // The title loses the spaces around it. The keywords are split at commas, trimmed and joined
  // again without the empty ones, so "a, ,b," is read back as "a, b".
  json changed =
      driver.ok("set_document_properties_cmd",
                {{"request", {{"handle", handle_of(opened)}, {"title", " Report "}, {"keywords", "a, ,b,"}}}});
  EXPECT_EQ(changed["can_undo"], true);
  json read = driver.ok("document_properties_cmd", {{"handle", handle_of(changed)}});
  EXPECT_EQ(read["title"], "Report");
  EXPECT_EQ(read["keywords"], "a, b");
  EXPECT_EQ(read["author"], "");
  EXPECT_EQ(read["pageCount"], 4);
  // The request may also be an array with its fields in order. This one holds the handle alone,
  // and a title that is left out is cleared, not kept.
  json cleared = driver.ok("set_document_properties_cmd", {{"request", json::array({handle_of(changed)})}});
  EXPECT_EQ(driver.ok("document_properties_cmd", {{"handle", handle_of(cleared)}})["title"], "");
}

// --- compression ------------------------------------------------------------------------------

struct ImageRow {
  // One row of pdfimages -list, the fields standing in the order of its columns.
  int page = 0;
  std::string type;
  int width = 0;
  int height = 0;
  std::string color;
  int components = 0;
  int bpc = 0;
  std::string encoding;
  // Rows with the same number draw the same image object, so counting images means counting these
  // and not the rows.
  int object = 0;
  // The resolution as drawn on the page, not a property of the image: the same pixels drawn at
  // half the size have twice the value.
  int x_ppi = 0;
  int y_ppi = 0;
};

std::vector<ImageRow> pdfimages_list(const fs::path& file) {
  std::vector<ImageRow> rows;
  std::istringstream lines(run_command({"pdfimages", "-list", file.string()}).out);
  std::string line;
  // The first two lines are the column titles and a rule of dashes, which hold no image.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ImageRow row;
    // These take the columns no check looks at, because the stream has to read past them to reach
    // the next one.
    std::string num, interp, gen, size, ratio;
    fields >> row.page >> num >> row.type >> row.width >> row.height >> row.color >> row.components >> row.bpc >>
        row.encoding >> interp >> row.object >> gen >> row.x_ppi >> row.y_ppi;
    // The stream fails when a column does not parse, for example a word where the object number
    // goes, and such a row is left out.
    if (fields) rows.push_back(row);
  }
  return rows;
}

// A row the balanced and smallest presets can reduce: 8-bit gray, RGB or four-colour samples,
// or a JPEG of one or three components.
bool reducible(const ImageRow& row) {
  // A one-bit scan, a palette image and an image without an object number stay as they are,
  // whatever their resolution.
  if (row.bpc != 8 || row.color == "index" || row.object == 0) return false;
  if (row.encoding == "image") return row.components == 1 || row.components == 3 || row.components == 4;
  // A JPEG of four components is left out here, while plain samples of four components are allowed
  // above.
  if (row.encoding == "jpeg") return row.components == 1 || row.components == 3;
  return false;
}

std::vector<std::string> compression_inputs() {
  std::vector<std::string> files = corpus_params({"scanned"});
  // Iterating over a folder that does not exist would throw, and this runs while the tests are
  // being registered.
  if (!corpus_available()) return files;
  for (const auto& entry : fs::directory_iterator(corpus_dir() / "images")) {
    const std::string ext = entry.path().extension().string();
    // The prefix tells SetUp that the name is a picture to be made into a PDF first, and not a PDF
    // to copy.
    if (ext == ".jpg" || ext == ".png") files.push_back("img2pdf:images/" + entry.path().filename().string());
  }
  return files;
}

class CompressedCorpusFile : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
    const std::string& param = GetParam();
    // The prefix "img2pdf:" has 8 characters, so substr(8) below leaves the path within the
    // corpus.
    if (param.starts_with("img2pdf:")) {
      // A page per picture at 300 dpi.
      input_ = folder_ / "pictures.pdf";
      auto made = run_command(
          {"img2pdf", "--imgsize", "300dpi", (corpus_dir() / param.substr(8)).string(), "-o", input_.string()});
      if (made.exit_code != 0) GTEST_SKIP() << "img2pdf refuses this picture: " << made.err;
    } else {
      input_ = folder_ / fs::path(param).filename();
      fs::copy_file(corpus_dir() / param, input_);
    }
  }
  // Declared before the driver, and so destroyed after it: the process has ended by the time its
  // input and output folder goes.
  TempDir folder_;
  fs::path input_;
  DispatchProcess driver_;
};

TEST_P(CompressedCorpusFile, PresetsReduceToTheirTarget) {
  json opened = driver_.ok("open_document", {{"path", input_.string()}});
  ASSERT_TRUE(opened.is_object());
  const std::vector<ImageRow> before = pdfimages_list(input_);
  json survey = driver_.ok("image_survey_cmd", {{"handle", handle_of(opened)}});
  std::set<int> objects;
  int sharpest = 0;
  for (const ImageRow& row : before) {
    // Soft masks and other masks have rows of their own but do not count as images in the survey.
    if (row.type != "image" || row.object == 0) continue;
    objects.insert(row.object);
    // An image can be stretched unevenly, so the lower of its two resolutions counts. The highest
    // of these over the reducible rows is what the survey should report.
    if (reducible(row)) sharpest = std::max(sharpest, std::min(row.x_ppi, row.y_ppi));
  }
  EXPECT_EQ(survey["images"], objects.size());
  // The resolutions are compared only when the survey finds all the images adjustable, since
  // otherwise the two sides may be looking at different sets. The tolerance of 1 covers the whole
  // numbers pdfimages prints.
  if (survey["adjustable"] == objects.size() && !objects.empty()) {
    EXPECT_NEAR(survey["maxDpi"].get<double>(), sharpest, 1.0);
  }

  // No preset is given, which means lossless. The file is kept because a preset that changes no
  // image must produce the same bytes.
  json lossless =
      driver_.ok("compress_document_cmd",
                 {{"request", {{"handle", handle_of(opened)}, {"outputPath", (folder_ / "lossless.pdf").string()}}}});
  EXPECT_EQ(lossless["imagesReduced"], 0);
  // Both presets start from the same handle, as compressing writes a copy and does not edit the
  // open document.
  for (auto [preset, target] : {std::pair{"balanced", 150.0}, {"smallest", 96.0}}) {
    const fs::path output = folder_ / (std::string(preset) + ".pdf");
    json result =
        driver_.ok("compress_document_cmd",
                   {{"request", {{"handle", handle_of(opened)}, {"outputPath", output.string()}, {"preset", preset}}}});
    ASSERT_TRUE(result.is_object()) << preset;
    EXPECT_EQ(result["afterBytes"], fs::file_size(output));
    EXPECT_TRUE(passes_qpdf_check(input_, output)) << preset;
    EXPECT_EQ(qpdf_page_count(output), qpdf_page_count(input_)) << preset;
    // Rows stay in page and drawing order (the engine's save may renumber objects): a row
    // with fewer pixels than before is a reduced image, drawn at no more than 1.1 x the target.
    const std::vector<ImageRow> after = pdfimages_list(output);
    // This has to stop the test, because the loop below indexes before with the positions of
    // after.
    ASSERT_EQ(after.size(), before.size()) << preset;
    std::size_t reduced_rows = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].type, before[i].type) << preset << " row " << i;
      // A row with neither side smaller was not reduced, so the limits below do not apply to it.
      if (after[i].width >= before[i].width && after[i].height >= before[i].height) continue;
      ++reduced_rows;
      EXPECT_TRUE(reducible(before[i])) << preset << " row " << i;
      // For balanced the limit is 1.1 x 150 + 1 = 166 and for smallest 1.1 x 96 + 1 = 106.6. The 1
      // makes up for the rounding in the list.
      EXPECT_LE(std::min(after[i].x_ppi, after[i].y_ppi), 1.1 * target + 1) << preset << " row " << i;
    }
    // Only whether anything was reduced is compared, not how many: an image drawn twice has two
    // rows but is one image.
    EXPECT_EQ(reduced_rows > 0, result["imagesReduced"].get<int>() > 0) << preset;
    const auto smasks = [](const std::vector<ImageRow>& rows) {
      return std::count_if(rows.begin(), rows.end(), [](const ImageRow& r) { return r.type == "smask"; });
    };
    EXPECT_EQ(smasks(after), smasks(before)) << preset << ": soft masks stay with their images";
    if (result["imagesReduced"] == 0 && result["imagesReencoded"] == 0) {
      EXPECT_EQ(read_bytes(output), read_bytes(folder_ / "lossless.pdf"))
          << preset << ": nothing changed, lossless's bytes";
    }
    if (result["imagesReduced"].get<int>() > 0) {
      EXPECT_LE(result["reducedToDpi"].get<double>(), 1.1 * target + 1);
      // The copy must be smaller once an image was reduced. Without a reduction there may be
      // nothing to gain, so the size is not compared then.
      EXPECT_LT(result["afterBytes"].get<std::uint64_t>(), result["beforeBytes"].get<std::uint64_t>());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CompressedCorpusFile, testing::ValuesIn(compression_inputs()), corpus_param_name);

// Every readable corpus file compressed at the balanced level: a file every checker opens,
// sized as the reply says, and no larger than qpdf's packed copy of the same file (objects in
// object streams, streams deflated anew) by more than 5 %.
class PackedCorpusFile : public CorpusFileTest {};

// Compresses the file through the driver, checks the copy with several readers, and only then has
// qpdf pack the same input as a yardstick for the size. The skips further down come after those
// checks, so a file qpdf cannot pack has still had its copy tested.
TEST_P(PackedCorpusFile, BalancedCopyIsPacked) {
  if (relative().starts_with("malformed/")) GTEST_SKIP() << "not a file a user compresses";
  DispatchProcess driver;
  json opened = driver.ok("open_document", {{"path", input().string()}});
  ASSERT_TRUE(opened.is_object());
  const fs::path copy = output("balanced.pdf");
  json result =
      driver.ok("compress_document_cmd",
                {{"request", {{"handle", handle_of(opened)}, {"outputPath", copy.string()}, {"preset", "balanced"}}}});
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["beforeBytes"], fs::file_size(input()));
  EXPECT_EQ(result["afterBytes"], fs::file_size(copy));
  EXPECT_TRUE(passes_qpdf_check(input_check(), copy));
  // The pages a walk of the input's tree finds: a save writes the tree's Count right where the
  // input's is wrong (outline-links/pikepdf-cyclic-toc.pdf has a null Count).
  const int pages = qpdf_tree_page_count(input());
  EXPECT_EQ(qpdf_page_count(copy), pages);
  EXPECT_GT(pdfium_page(copy, 1, 36).width, 0) << "Pdfium draws the copy";
  EXPECT_GT(poppler_page(copy, 1, 36).width, 0) << "poppler draws the copy";

  const fs::path peer = output("qpdf.pdf");
  // qpdf is told to put objects into object streams and to deflate again what was already
  // deflated, without which its copy would be an easier mark to meet.
  const CommandResult packed =
      run_command({"qpdf", "--object-streams=generate", "--recompress-flate", input().string(), peer.string()});
  // Exit code 3 means qpdf wrote the file with warnings, which is good enough for a comparison of
  // sizes.
  if (packed.exit_code != 0 && packed.exit_code != 3) GTEST_SKIP() << "qpdf cannot pack this file: " << packed.err;
  // qpdf's copy measures ours only when it holds the same document: of a damaged input it may
  // write a file that it cannot read back, or one without the pages ours keeps.
  if (qpdf_page_count(peer) != pages) GTEST_SKIP() << "qpdf's copy does not hold the input's " << pages << " pages";
  // With a packed copy of 100,000 bytes from qpdf, ours may take up to 105,000.
  EXPECT_LE(static_cast<double>(fs::file_size(copy)), 1.05 * static_cast<double>(fs::file_size(peer)))
      << "ours " << fs::file_size(copy) << ", qpdf " << fs::file_size(peer);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PackedCorpusFile, testing::ValuesIn(corpus_params()), corpus_param_name);

TEST_F(CommandsTest, ANoImageDocumentCompressesToLosslessBytes) {
  json opened = open(copy("plain/samplefiles-pdflatex-4-pages.pdf"));
  // The request is given as an array: handle, output path and then the preset, which may be left
  // off for lossless.
  json lossless = driver.ok("compress_document_cmd", {{"request", {handle_of(opened), (folder / "a.pdf").string()}}});
  json balanced =
      driver.ok("compress_document_cmd", {{"request", {handle_of(opened), (folder / "b.pdf").string(), "balanced"}}});
  // There is no resolution to report when no image was reduced, so the field is null and not 0.
  EXPECT_EQ(lossless["reducedToDpi"], nullptr);
  EXPECT_EQ(balanced["imagesReencoded"], 0);
  EXPECT_EQ(read_bytes(folder / "a.pdf"), read_bytes(folder / "b.pdf"));
  // With no images there is no highest resolution either, and the level suggested is lossless.
  EXPECT_EQ(driver.ok("image_survey_cmd", {{"handle", handle_of(opened)}}),
            json({{"images", 0}, {"adjustable", 0}, {"maxDpi", nullptr}, {"suggested", "lossless"}}));
  // The folder "no" does not exist, so writing fails. Only the kind of error is compared, through
  // the first key of the rejection, and not the system's message.
  EXPECT_EQ(driver.err("compress_document_cmd", {{"request", {handle_of(opened), (folder / "no" / "c.pdf").string()}}})
                .begin()
                .key(),
            "Io");
}

// A copy that would be no smaller than the document is the document's own bytes, a protected
// one's still protected, and the answer tells it is not smaller; one whose page count is wrong
// is written with the count right even so.
TEST_F(CommandsTest, ACopyNoSmallerIsTheDocumentsOwnBytes) {
  write_bytes(folder / "plain.pdf", build_pdf({
                                        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                    }));
  // Makes the protected input from the plain one with user and owner passwords and a 256-bit key.
  // The rest has no meaning without that file, so a failure stops the test here.
  ASSERT_EQ(run_command({"qpdf", "--encrypt", "user", "owner", "256", "--", (folder / "plain.pdf").string(),
                         (folder / "protected.pdf").string()})
                .exit_code,
            0);
  for (const char* name : {"plain.pdf", "protected.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path input = folder / name;
    json args = {{"path", input.string()}};
    if (std::string(name) == "protected.pdf") args["password"] = "user";
    json opened = driver.ok("open_document", args);
    for (const char* preset : {"lossless", "balanced"}) {
      // The preset goes before the name, which gives the lossless-protected.pdf looked at after
      // the loops.
      const fs::path copy = folder / (std::string(preset) + "-" + name);
      json result =
          driver.ok("compress_document_cmd",
                    {{"request", {{"handle", handle_of(opened)}, {"outputPath", copy.string()}, {"preset", preset}}}});
      EXPECT_EQ(result["beforeBytes"], fs::file_size(input)) << preset;
      // Before and after are both the size of the input, which is how the reply shows that nothing
      // was gained.
      EXPECT_EQ(result["afterBytes"], fs::file_size(input)) << preset;
      EXPECT_EQ(read_bytes(copy), read_bytes(input)) << preset;
    }
  }
  EXPECT_EQ(run_command({"qpdf", "--requires-password", (folder / "lossless-protected.pdf").string()}).exit_code, 0);

  // One page, but a Count of 9999999999, which does not fit in 32 bits. Handing back the
  // document's own bytes would keep that wrong count.
  write_bytes(folder / "counted.pdf", build_pdf({
                                          {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 9999999999 >>"},
                                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                      }));
  json opened = open(folder / "counted.pdf");
  const fs::path copy = folder / "counted-copy.pdf";
  json result = driver.ok("compress_document_cmd", {{"request", {handle_of(opened), copy.string()}}});
  // Compared with the file written and not with the input, since the corrected copy need not have
  // the input's size.
  EXPECT_EQ(result["afterBytes"], fs::file_size(copy));
  EXPECT_EQ(qpdf_page_count(copy), 1);
  EXPECT_TRUE(passes_qpdf_check(copy));
}

}  // namespace
}  // namespace vellum::testsupport
