// Comparison through the driver: fixtures that differ in one word against diff of their
// pdftotext words and ImageMagick's box of their differing pixels, a corpus file against its
// copy without page 2, the open document as it is now against its file, and protected files on
// either side.

#include <nlohmann/json.hpp>

#include <sstream>

#include "commands_fixture.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One word a line, far enough apart to be runs of their own.
std::vector<std::uint8_t> words_pdf(const std::vector<std::string>& words) {
  std::string content = "BT /F1 18 Tf 72 700 Td";
  for (std::size_t i = 0; i < words.size(); ++i)
    content += (i ? " 0 -40 Td" : "") + std::string(" (") + words[i] + ") Tj";
  content += " ET";
  return build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
       ">>"},
      {4, "<< /Length ? >>\nstream\n" + content + "\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
  });
}

std::vector<std::string> words_of(const fs::path& file) {
  std::istringstream text(pdftotext(file));
  std::vector<std::string> words;
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// diff's verdict on two word lists, one word a line: the lines it removes and adds.
std::pair<std::vector<std::string>, std::vector<std::string>> diffed(const fs::path& dir,
                                                                     const std::vector<std::string>& a,
                                                                     const std::vector<std::string>& b) {
  for (const auto& [name, words] : {std::pair{"a.txt", a}, std::pair{"b.txt", b}}) {
    std::string text;
    for (const auto& w : words) text += w + "\n";
    write_bytes(dir / name, {text.begin(), text.end()});
  }
  auto out = run_command({"diff", (dir / "a.txt").string(), (dir / "b.txt").string()});
  std::pair<std::vector<std::string>, std::vector<std::string>> changes;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("< ")) changes.first.push_back(line.substr(2));
    if (line.starts_with("> ")) changes.second.push_back(line.substr(2));
  }
  return changes;
}

// ImageMagick's box around the pixels where two renders differ: [left, top, right, bottom].
std::vector<int> imagemagick_box(const fs::path& a, const fs::path& b, const fs::path& dir) {
  for (const auto& [file, stem] : {std::pair{a, "ra"}, std::pair{b, "rb"}})
    run_command({"pdftoppm", "-scale-to-x", "800", "-scale-to-y", "-1", "-png", "-singlefile", file.string(),
                 (dir / stem).string()});
  auto out = run_command({"convert", (dir / "ra.png").string(), (dir / "rb.png").string(), "-compose", "difference",
                          "-composite", "-colorspace", "gray", "-threshold", "0", "-format", "%@", "info:"});
  const auto m = Pattern(R"((\d+)x(\d+)\+(\d+)\+(\d+))").search(out.out);
  if (!m) return {};
  const int w = std::stoi((*m)[1]), h = std::stoi((*m)[2]), x = std::stoi((*m)[3]), y = std::stoi((*m)[4]);
  return {x, y, x + w, y + h};
}

TEST_F(CommandsTest, OneChangedWordIsTheOneChange) {
  const fs::path a = folder / "a.pdf", b = folder / "b.pdf";
  write_bytes(a, words_pdf({"The", "quick", "brown", "fox"}));
  write_bytes(b, words_pdf({"The", "slow", "brown", "fox"}));
  json result = driver.ok("compare_documents_cmd",
                          {{"request", {{"pathA", a.string()}, {"pathB", b.string()}, {"pixelTargetWidth", 800}}}});
  EXPECT_EQ(result["pageCountA"], 1);
  ASSERT_EQ(result["textPages"].size(), 1u);
  const json& page = result["textPages"][0];
  const auto [removed, added] = diffed(folder.path(), words_of(a), words_of(b));
  EXPECT_EQ(page["removed"], json(removed));
  EXPECT_EQ(page["added"], json(added));
  ASSERT_EQ(page["changes"].size(), 1u) << "the removal and the addition on one line join";
  EXPECT_EQ(page["changes"][0]["removed"][0]["text"], "quick");
  EXPECT_EQ(page["changes"][0]["added"][0]["text"], "slow");
  // The pixel box within 2 pixels of ImageMagick's on poppler's renders of the same width.
  const json& pixels = result["pixelPages"][0];
  EXPECT_GT(pixels["differingPixels"].get<std::uint64_t>(), 0u);
  const std::vector<int> theirs = imagemagick_box(a, b, folder.path());
  ASSERT_EQ(theirs.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pixels["bbox"][i].get<int>(), theirs[i], 2) << i;
  // A file against itself: no text pages, pixel entries of 0 out of the whole page.
  json same = driver.ok("compare_documents_cmd", {{"request", {a.string(), a.string(), 800}}});
  EXPECT_EQ(same["textPages"], json::array());
  EXPECT_EQ(same["pixelPages"][0]["differingPixels"], 0);
  EXPECT_EQ(same["pixelPages"][0]["totalPixels"], 800 * 1035);
  EXPECT_EQ(same["pixelPages"][0]["bbox"], nullptr);
  EXPECT_EQ(driver.ok("compare_documents_cmd", {{"request", {a.string(), a.string(), nullptr}}})["pixelPages"],
            json::array());
}

TEST_F(CommandsTest, AFileAgainstItsCopyWithoutPageTwo) {
  const fs::path four = copy("plain/samplefiles-pdflatex-4-pages.pdf");
  json opened = open(four);
  json fewer = driver.ok("delete_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {1}}});
  const fs::path three = folder / "three.pdf";
  driver.ok("save_document_as", {{"handle", handle_of(fewer)}, {"path", three.string()}});
  json result = driver.ok("compare_documents_cmd", {{"request", {four.string(), three.string(), 400}}});
  EXPECT_EQ(result["pageCountA"], 4);
  EXPECT_EQ(result["pageCountB"], 3);
  std::vector<int> changed;
  for (const json& page : result["textPages"]) changed.push_back(page["pageIndex"]);
  EXPECT_EQ(changed, (std::vector<int>{1, 2, 3})) << "page 1 is unchanged";
  const json& last = result["textPages"].back();
  for (const json& change : last["changes"]) EXPECT_EQ(change["added"], json::array()) << "page 4 is all removed";
  EXPECT_EQ(result["pixelPages"][0]["differingPixels"], 0);
  EXPECT_EQ(result["pixelPages"][3],
            json({{"pageIndex", 3}, {"differingPixels", 0}, {"totalPixels", 0}, {"bbox", nullptr}}));
  EXPECT_EQ(
      driver.err("compare_documents_cmd", {{"request", {four.string(), (folder / "missing.pdf").string(), nullptr}}})
          .begin()
          .key(),
      "Io");
}

// The open document is compared as it is now: an unsaved edit is seen, and its file on disk is
// what it was.
TEST_F(CommandsTest, TheOpenDocumentIsComparedWithItsUnsavedEdits) {
  const fs::path four = copy("plain/samplefiles-pdflatex-4-pages.pdf");
  const json opened = open(four);
  const json fewer = driver.ok("delete_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {1}}});
  const json request = {{"pathA", four.string()}, {"pathB", four.string()}, {"pixelTargetWidth", 200}};
  json result = driver.ok("compare_documents_cmd", {{"request", request}, {"handle", handle_of(fewer)}});
  EXPECT_EQ(result["pageCountA"], 3) << "the edit is seen";
  EXPECT_EQ(result["pageCountB"], 4);
  std::vector<int> changed;
  for (const json& page : result["textPages"]) changed.push_back(page["pageIndex"]);
  EXPECT_EQ(changed, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(result["pixelPages"].size(), 4u);
  EXPECT_EQ(result["pixelPages"][0]["differingPixels"], 0) << "page 1 drawn through the open document";
  EXPECT_GT(result["pixelPages"][1]["differingPixels"].get<std::uint64_t>(), 0u);
  // The file itself is still the four pages, and against itself has no change.
  json same = driver.ok("compare_documents_cmd", {{"request", request}});
  EXPECT_EQ(same["pageCountA"], 4);
  EXPECT_EQ(same["textPages"], json::array());
  // A handle that is not open is refused as every command refuses it.
  EXPECT_EQ(driver.err("compare_documents_cmd", {{"request", request}, {"handle", 999}}),
            driver.err("document_outline_cmd", {{"handle", 999}}));
}

// A protected open document is compared through its plain working copy, and a protected file
// on the other side is unlocked as opening it is: asked for, refused with the open's own error,
// or opened with its password.
TEST_F(CommandsTest, ProtectedDocumentsOnEitherSide) {
  const fs::path locked = copy("encrypted/qpdf-20-pages-user-owner.pdf");
  const json opened = driver.ok("open_document", {{"path", locked.string()}, {"password", "user"}});
  const json request = {{"pathA", locked.string()}, {"pathB", locked.string()}, {"pixelTargetWidth", 100}};
  EXPECT_EQ(driver.err("compare_documents_cmd", {{"request", request}, {"handle", handle_of(opened)}}),
            json("PasswordRequired"));
  EXPECT_EQ(
      driver.err("compare_documents_cmd", {{"request", request}, {"handle", handle_of(opened)}, {"password", "wrong"}}),
      driver.err("open_document", {{"path", locked.string()}, {"password", "wrong"}}));
  json same =
      driver.ok("compare_documents_cmd", {{"request", request}, {"handle", handle_of(opened)}, {"password", "user"}});
  EXPECT_EQ(same["pageCountA"], 20);
  EXPECT_EQ(same["textPages"], json::array());
  ASSERT_EQ(same["pixelPages"].size(), 20u);
  for (const json& page : same["pixelPages"]) EXPECT_EQ(page["differingPixels"], 0);

  // The edited protected document against a plain copy of its file.
  const fs::path plain = folder / "plain.pdf";
  run_command({"qpdf", "--password=user", "--decrypt", locked.string(), plain.string()});
  const json edited = driver.ok("delete_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {0}}});
  json result =
      driver.ok("compare_documents_cmd",
                {{"request", {{"pathA", locked.string()}, {"pathB", plain.string()}}}, {"handle", handle_of(edited)}});
  EXPECT_EQ(result["pageCountA"], 19);
  EXPECT_EQ(result["pageCountB"], 20);
  ASSERT_FALSE(result["textPages"].empty());
  EXPECT_EQ(result["textPages"][0]["pageIndex"], 0);
  EXPECT_EQ(result["textPages"][0]["removed"][0], "Original page 1") << result["textPages"][0].dump();
  EXPECT_EQ(result["textPages"][0]["added"][0], "Original page 0");
}

}  // namespace
}  // namespace vellum::testsupport
