// Selected text from a real page with the real engine, against pdftotext's text of the same area:
// the hyphens that end lines of page 1 of the tracemonkey paper ("com-" / "pile") reach the
// reader as pdftotext shows them, and no control character but tab and line breaks does.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/services/selection.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace {

namespace ts = vellum::testsupport;
using vellum::services::select_text;
using vellum::services::TextSelectionRequest;

constexpr const char* kPaper = "tables-columns/pdfjs-tracemonkey.pdf";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\f') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class SelectionOnCorpusPage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ts::corpus_available()) return;
    auto spawned = vellum::engine::spawn_engine_thread(vellum::engine::locate_pdfium_folder());
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message();
    engine_ = std::make_unique<vellum::engine::EngineHandle>(std::move(*spawned));
  }
  static void TearDownTestSuite() { engine_.reset(); }

  void SetUp() override {
    if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
    file_ = ts::plain_corpus_copy(kPaper, dir_.path());
    auto opened = engine_->open_bytes(ts::read_bytes(file_));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    handle_ = *opened;
  }
  void TearDown() override {
    if (handle_ != 0) engine_->release_document(handle_);
  }

  std::string select(float x0, float y0, float x1, float y1) {
    auto selection = select_text(*engine_, TextSelectionRequest{handle_, 0, x0, y0, x1, y1});
    EXPECT_TRUE(selection.has_value()) << (selection ? "" : selection.error().message());
    return selection ? selection->text : std::string();
  }

  static inline std::unique_ptr<vellum::engine::EngineHandle> engine_;
  ts::TempDir dir_;
  ts::fs::path file_;
  std::uint64_t handle_ = 0;
};

TEST_F(SelectionOnCorpusPage, HyphenatedLineEndsReadAsPdftotextShowsThem) {
  // The abstract: from the top left of "Dynamic" to the end of "programs.", in points from the
  // bottom left; pdftotext crops the same column in points from the top left.
  const std::string selected = select(55, 439, 89.5, 307);
  const auto cropped = ts::run_command({"pdftotext", "-raw", "-f", "1", "-l", "1", "-x", "53", "-y", "350", "-W", "244",
                                        "-H", "141", file_.string(), "-"});
  ASSERT_EQ(cropped.exit_code, 0) << cropped.err;
  const auto expected = lines_of(cropped.out);
  ASSERT_GE(expected.size(), 10u);
  ASSERT_EQ(expected[0].substr(expected[0].size() - 4), "com-") << "the page this test reads has changed";
  EXPECT_EQ(lines_of(selected), expected);
  EXPECT_NE(selected.find("com-\r\npile"), std::string::npos);
}

TEST_F(SelectionOnCorpusPage, TheWholePageHoldsNoControlCharacterButTabAndLineBreaks) {
  auto boxes = engine_->char_boxes(handle_, 0);
  ASSERT_TRUE(boxes.has_value() && !boxes->empty());
  // Boxes are left, top, right, bottom: from the middle of the first to the middle of the last.
  const auto& first = boxes->front().rect;
  const auto& last = boxes->back().rect;
  const std::string text =
      select((first[0] + first[2]) / 2, (first[1] + first[3]) / 2, (last[0] + last[2]) / 2, (last[1] + last[3]) / 2);
  ASSERT_GT(text.size(), 3000u);
  for (unsigned char c : text) {
    if (c < 0x20) {
      EXPECT_TRUE(c == '\t' || c == '\n' || c == '\r') << "control character " << int(c);
    }
  }
  // Every line pdftotext ends with a hyphenated word part ends so here too.
  const std::string plain = ts::run_command({"pdftotext", "-raw", "-f", "1", "-l", "1", file_.string(), "-"}).out;
  const auto ours = lines_of(text);
  int hyphenated = 0;
  for (const auto& line : lines_of(plain)) {
    if (line.size() < 3 || line.back() != '-' || !std::isalpha(static_cast<unsigned char>(line[line.size() - 2]))) {
      continue;
    }
    ++hyphenated;
    const std::string tail = line.substr(line.rfind(' ') + 1);
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const std::string& l) { return l.ends_with(tail); }))
        << "no line ends with " << tail;
  }
  EXPECT_GE(hyphenated, 5);
}

}  // namespace
