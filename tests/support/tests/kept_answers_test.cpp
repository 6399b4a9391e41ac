// The checkers' kept answers: asked again of the same bytes, a command gets the answer it gave,
// with the paths it is given now; commands that write, and changed bytes, always run.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

// Checks that the answer kept for a command is keyed on the bytes of its input, not on the path.
// The fixture points an environment variable at a fresh temporary folder before each test, and
// run_command keeps its answers there. Counting the files in that folder then shows whether a call
// added an answer. The tests also edit a kept answer by hand and delete output files between runs,
// to tell a replayed answer from a real run.
class KeptAnswers : public testing::Test {
 protected:
  void SetUp() override { ::setenv("VELLUM_TEST_ORACLE_CACHE", kept_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("VELLUM_TEST_ORACLE_CACHE"); }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(kept_.path()))
      if (entry.is_regular_file()) found.push_back(entry.path());
    return found;
  }

  // Kept apart from files_, so that entries() counts answers and not the PDFs the tests write.
  TempDir kept_;
  TempDir files_;
};

// A file whose check warns, naming the file it was given.
std::vector<std::uint8_t> damaged_pdf() {
  std::string text = text_of(simple_pdf(1));
  // The search text is ten characters long, so +10 lands on the first digit of the offset; one
  // digit is swapped for another and the length stays the same.
  text.replace(text.rfind("startxref\n") + 10, 1, "9");
  return bytes_of(text);
}

TEST_F(KeptAnswers, TheSameBytesUnderAnotherNameGetTheKeptAnswerWithTheirOwnName) {
  write_bytes(files_ / "a.pdf", damaged_pdf());
  write_bytes(files_ / "b.pdf", damaged_pdf());
  const auto first = run_command({"qpdf", "--check", (files_ / "a.pdf").string()});
  ASSERT_NE(first.out + first.err, "");
  ASSERT_NE((first.out + first.err).find((files_ / "a.pdf").string()), std::string::npos)
      << "the warning names the file";
  // Fatal on failure, since entries().front() below needs an entry to exist.
  ASSERT_EQ(entries().size(), 1u);

  const auto again = run_command({"qpdf", "--check", (files_ / "b.pdf").string()});
  EXPECT_EQ(entries().size(), 1u) << "asked of the same bytes, nothing new is kept";
  EXPECT_EQ(again.exit_code, first.exit_code);
  auto named_a = [&](std::string text) {
    const std::string b = (files_ / "b.pdf").string();
    // The search resumes where the replacement was put; the new path does not contain the old one,
    // so the loop moves on and ends.
    for (auto at = text.find(b); at != std::string::npos; at = text.find(b, at))
      text.replace(at, b.size(), (files_ / "a.pdf").string());
    return text;
  };
  EXPECT_EQ(named_a(again.out), first.out);
  EXPECT_EQ(named_a(again.err), first.err);
  EXPECT_EQ((again.out + again.err).find((files_ / "a.pdf").string()), std::string::npos);

  // It is the kept answer that comes back: one changed by hand is what the next call answers.
  const fs::path entry = entries().front();
  std::string kept = read_text(entry);
  // The exit code starts right after the entry's first newline, and its old digits are replaced
  // whatever their number.
  kept.replace(kept.find('\n') + 1, std::to_string(first.exit_code).size(), "7");
  write_bytes(entry, bytes_of(kept));
  EXPECT_EQ(run_command({"qpdf", "--check", (files_ / "b.pdf").string()}).exit_code, 7);
}

TEST_F(KeptAnswers, ChangedBytesAndCommandsThatWriteAlwaysRun) {
  const fs::path file = files_ / "doc.pdf";
  write_bytes(file, simple_pdf(1));
  EXPECT_EQ(run_command({"qpdf", "--show-npages", file.string()}).out, "1\n");
  write_bytes(file, simple_pdf(2));
  EXPECT_EQ(run_command({"qpdf", "--show-npages", file.string()}).out, "2\n");
  // Path and arguments were the same both times, so the second entry comes from the changed bytes
  // alone.
  EXPECT_EQ(entries().size(), 2u);

  const fs::path copy = files_ / "copy.pdf";
  // The second pass matters most: by then an answer could have been kept, and replaying it would
  // leave no copy behind.
  for (int i = 0; i < 2; ++i) {
    fs::remove(copy);
    EXPECT_EQ(run_command({"qpdf", file.string(), copy.string()}).exit_code, 0);
    EXPECT_TRUE(fs::exists(copy)) << "run " << i;
    // Without this, the file left by qpdf would satisfy the check meant for mutool.
    fs::remove(copy);
    EXPECT_EQ(run_command({"mutool", "draw", "-q", "-o", copy.string(), file.string(), "1"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(copy)) << "run " << i;
  }
  EXPECT_EQ(entries().size(), 2u) << "nothing that writes a file is kept";

  ::unsetenv("VELLUM_TEST_ORACLE_CACHE");
  EXPECT_EQ(run_command({"pdfinfo", file.string()}).exit_code, 0);
  EXPECT_EQ(entries().size(), 2u) << "without the folder, nothing is kept";
}

}  // namespace
}  // namespace vellum::testsupport
