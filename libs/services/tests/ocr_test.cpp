// The OCR text layer through the session: the web page's words, and Tesseract over every page
// with stand-in programs, on the fake engine (whose pages render as white bitmaps here).

#include "vellum/services/ocr.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using namespace session::testing;
namespace ts = testsupport;

const std::string kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext";

ocr::OcrWord word(std::string text, float left, float top) { return {std::move(text), {}, left, top, 80, 20, 90}; }

// What the working copy's page draws.
std::string page_content(session::SessionState& state, session::Handle handle, std::uint32_t page) {
  auto model = doc::doc_load(ts::read_bytes(working_path_of(state, handle)));
  auto content = doc::doc_page_content(*model, page);
  return std::string(content->begin(), content->end());
}

TEST(SessionOcrLayer, EveryPageInOneUndoStep) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(2);
  const ocr::OcrPageWords pages[] = {{0, 612, 792, 1224, 1584, {word("First", 100, 100)}},
                                     {1, 612, 792, 1224, 1584, {word("Second", 100, 100), word("日本", 300, 100)}}};
  auto info = add_ocr_text_layer(*s.state, opened.handle, pages);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_NE(info->handle, opened.handle);
  EXPECT_NE(page_content(*s.state, info->handle, 0).find("(First) Tj"), std::string::npos);
  EXPECT_NE(page_content(*s.state, info->handle, 1).find("(Second) Tj"), std::string::npos);
  auto undone = session::session_undo(*s.state, info->handle);
  ASSERT_TRUE(undone);
  EXPECT_FALSE(undone->can_undo) << "one step for both pages";
  EXPECT_EQ(page_content(*s.state, undone->handle, 1).find("Second"), std::string::npos);
}

TEST(SessionOcrLayer, AFailingPageLeavesNothingBehind) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(2);
  const ocr::OcrPageWords pages[] = {{0, 612, 792, 612, 792, {word("Kept", 10, 10)}},
                                     {5, 612, 792, 612, 792, {word("Nowhere", 10, 10)}}};
  auto failed = add_ocr_text_layer(*s.state, opened.handle, pages);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, session::SessionError::Kind::Doc);
  EXPECT_EQ(failed.error().text, "page index 5 out of range (document has 2 pages)") << failed.error().text;
  // The handle still names the document; an edit after it carries no trace of the first page.
  const ocr::OcrPageWords second[] = {{1, 612, 792, 612, 792, {word("Later", 10, 10)}}};
  auto info = add_ocr_text_layer(*s.state, opened.handle, second);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(page_content(*s.state, info->handle, 0).find("Kept"), std::string::npos);
}

// A session whose Tesseract is a shell script in its folder; PATH and the fixed list are empty,
// so nothing installed on the machine answers instead.
class SessionOcrRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(s.dir / "empty-path");
    ::setenv("PATH", (s.dir / "empty-path").c_str(), 1);
    // Every page renders white at the width asked, as tall as the page's shape makes it.
    s.engine->on_render_page = [this](session::Handle, std::uint32_t page, std::uint32_t width) {
      widths.push_back(width);
      const std::uint32_t height = static_cast<std::uint32_t>(width * 792 / 612);
      (void)page;
      const std::uint32_t w = shrink ? width / 2 : width, h = shrink ? height / 2 : height;
      return engine::EngineResult<engine::RenderedPage>(
          engine::RenderedPage{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), w, h});
    };
  }
  void TearDown() override {
    ::unsetenv(ocr::kTesseractVariable);
    ::setenv("PATH", saved_path.c_str(), 1);
  }

  void tesseract(const std::string& body) {
    const fs::path path = s.dir / "tesseract";
    ts::write_bytes(path, bytes("#!/bin/sh\nPATH=/usr/bin:/bin\nif [ \"$1\" = --version ]; then exit 0; fi\n" + body));
    fs::permissions(path, fs::perms::owner_all);
    ::setenv(ocr::kTesseractVariable, path.c_str(), 1);
  }
  // The script prints one word, "Scanned", at 100, 200 (80 x 20 pixels).
  void word_printing_tesseract(const std::string& before = "") {
    tesseract(before + "printf '" + kHeader + "\\n5\\t1\\t1\\t1\\t1\\t1\\t100\\t200\\t80\\t20\\t93\\tScanned\\n'\n");
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
  OcrRun run(std::string lang = "eng", std::uint32_t dpi = 200) {
    return OcrRun{dpi, std::move(lang), ocr::TesseractSearch{{}}};
  }
  fs::path private_folder() { return *s.state->working_copies.folder(); }
  std::vector<fs::path> page_images() {
    std::vector<fs::path> found;
    for (const fs::path& file : files_in(private_folder()))
      if (file.filename().string().starts_with("vellumcraft-ocr-")) found.push_back(file);
    return found;
  }

  FakeSession s;
  std::vector<std::uint32_t> widths;
  bool shrink = false;
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
};

TEST_F(SessionOcrRun, EveryPageIsRecognisedAndCommittedWithoutModDate) {
  const session::DocInfo opened = s.open_pages(2);
  word_printing_tesseract("echo \"$@\" >> '" + (s.dir / "args").string() + "'\nstat -c '%a %n' \"$1\" >> '" +
                          (s.dir / "modes").string() + "'\n");
  const auto before = ts::read_bytes(working_path_of(*s.state, opened.handle));
  auto info = ocr_document(*s.state, opened.handle, run("eng+deu"));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->can_undo);
  EXPECT_TRUE(info->is_dirty);
  for (std::uint32_t page = 0; page < 2; ++page)
    EXPECT_NE(page_content(*s.state, info->handle, page).find("(Scanned) Tj"), std::string::npos);
  EXPECT_EQ(info_entry(ts::read_bytes(working_path_of(*s.state, info->handle)), "ModDate"),
            info_entry(before, "ModDate"));
  // A Letter page at 200 dpi is 1700 pixels wide; its image, private to the session, is gone.
  EXPECT_EQ(widths, (std::vector<std::uint32_t>{1700, 1700}));
  const std::string args = read_text_of(s.dir / "args");
  EXPECT_NE(args.find(private_folder().string() + "/vellumcraft-ocr-"), std::string::npos) << args;
  EXPECT_NE(args.find(".png stdout -l eng+deu --psm 1 tsv\n"), std::string::npos) << args;
  EXPECT_TRUE(read_text_of(s.dir / "modes").starts_with("600 " + private_folder().string()))
      << read_text_of(s.dir / "modes");
  EXPECT_TRUE(page_images().empty());
  auto undone = session::session_undo(*s.state, info->handle);
  ASSERT_TRUE(undone);
  EXPECT_EQ(page_content(*s.state, undone->handle, 0).find("Scanned"), std::string::npos);
}

TEST_F(SessionOcrRun, TheBitmapsOwnSizeMapsTheWords) {
  const session::DocInfo opened = s.open_pages(1);
  word_printing_tesseract();
  shrink = true;  // as the engine answers a page beyond its pixel limit: 850 x 1100 for 1700
  auto info = ocr_document(*s.state, opened.handle, run());
  ASSERT_TRUE(info) << info.error().message();
  // The word 100 px from the left of 850 lies 72 points in, its foot 220 px down at 792 - 158.4.
  EXPECT_NE(page_content(*s.state, info->handle, 0).find("1 0 0 1 72.0 633.6 Tm"), std::string::npos)
      << page_content(*s.state, info->handle, 0);
  shrink = false;
  widths.clear();
  ASSERT_TRUE(ocr_document(*s.state, info->handle, run("eng", 0)));
  EXPECT_EQ(widths, std::vector<std::uint32_t>{1}) << "a dpi of 0 renders one pixel wide";
}

TEST_F(SessionOcrRun, AFailureOnALaterPageLeavesNoTrace) {
  const session::DocInfo opened = s.open_pages(3);
  // Succeeds once, then fails.
  word_printing_tesseract("if [ -e '" + (s.dir / "ran").string() +
                          "' ]; then echo 'page two failed' >&2; exit 1; fi\ntouch '" + (s.dir / "ran").string() +
                          "'\n");
  const auto before = ts::read_bytes(working_path_of(*s.state, opened.handle));
  auto failed = ocr_document(*s.state, opened.handle, run());
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().lower<ocr::OcrError>());
  EXPECT_EQ(failed.error().lower<ocr::OcrError>()->kind, ocr::OcrError::Kind::TesseractFailed);
  EXPECT_EQ(failed.error().text, "tesseract exited with an error: page two failed\n");
  EXPECT_EQ(ts::read_bytes(working_path_of(*s.state, opened.handle)), before);
  EXPECT_TRUE(page_images().empty());
  // The first page's layer is not in the model either: the next edit would have saved it.
  const ocr::OcrPageWords none[] = {{2, 612, 792, 612, 792, {}}};
  auto info = add_ocr_text_layer(*s.state, opened.handle, none);
  ASSERT_TRUE(info);
  EXPECT_EQ(page_content(*s.state, info->handle, 0).find("Scanned"), std::string::npos);
  EXPECT_FALSE(session::session_undo(*s.state, info->handle)->can_undo);
}

TEST_F(SessionOcrRun, WithoutTesseractTheHintIsAnsweredAndNothingChanges) {
  const session::DocInfo opened = s.open_pages(1);
  ::setenv(ocr::kTesseractVariable, (s.dir / "missing").c_str(), 1);
  const auto before = ts::read_bytes(working_path_of(*s.state, opened.handle));
  auto failed = ocr_document(*s.state, opened.handle, run());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().lower<ocr::OcrError>()->kind, ocr::OcrError::Kind::TesseractUnavailable);
  EXPECT_EQ(failed.error().text, "Tesseract OCR was not found.\n\n" + ocr::tesseract_search_hint());
  EXPECT_EQ(widths.size(), 1u) << "the page was rendered and its image written before the search";
  EXPECT_TRUE(page_images().empty());
  EXPECT_EQ(ts::read_bytes(working_path_of(*s.state, opened.handle)), before);
  auto still = session::session_undo(*s.state, opened.handle);
  EXPECT_EQ(still.error().text, "nothing to undo") << "the same handle, no history";
}

TEST_F(SessionOcrRun, ABadLanguageListIsRefusedBeforeTheLock) {
  const session::DocInfo opened = s.open_pages(1);
  word_printing_tesseract();
  auto held = session::detail::docs_lock(*s.state).lock();
  auto call = std::async(std::launch::async, [&] { return ocr_document(*s.state, opened.handle, run("../x")); });
  ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "it waited for docs";
  auto failed = call.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().lower<ocr::OcrError>()->kind, ocr::OcrError::Kind::BadLanguage);
  EXPECT_TRUE(widths.empty());
}

TEST_F(SessionOcrRun, TheRunCallsTheEngineWithNoLockHeld) {
  const session::DocInfo opened = s.open_pages(1);
  word_printing_tesseract();
  s.engine->watch_locks(s.state.get());
  auto info = ocr_document(*s.state, opened.handle, run());
  ASSERT_TRUE(info) << info.error().message();
  // Its page count, sizes and render, and the commit after the edit (release, open, the new
  // document's sizes): none under "docs" or "history".
  EXPECT_EQ(s.engine->lock_violations(), std::vector<std::string>{});
}

// While Tesseract works on a page (here until the test lets it go), other operations are not
// kept waiting: an edit of another document and a read of this one are answered meanwhile.
TEST_F(SessionOcrRun, OtherOperationsAreAnsweredWhileItRecognises) {
  const session::DocInfo scanned = s.open_pages(1);
  const session::DocInfo other = s.open_pages(1);
  const fs::path started = s.dir / "started", go = s.dir / "go";
  // Waits for the go at most 20 seconds, so that a run held behind the others still ends.
  word_printing_tesseract("touch '" + started.string() + "'\ni=0; while [ ! -e '" + go.string() +
                          "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n");
  auto recognised = std::async(std::launch::async, [&] { return ocr_document(*s.state, scanned.handle, run()); });
  for (int i = 0; i < 2000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started));
  auto meanwhile = std::async(std::launch::async, [&] {
    const ocr::OcrPageWords words[] = {{0, 612, 792, 612, 792, {word("Meanwhile", 10, 10)}}};
    auto edited = add_ocr_text_layer(*s.state, other.handle, words);
    auto read = session::read_document(*s.state, scanned.handle,
                                       [](const doc::DocModel& model) { return doc::doc_page_count(model); });
    return edited.has_value() && read.has_value();
  });
  const bool answered = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ts::write_bytes(go, {});
  EXPECT_TRUE(answered) << "the other calls waited for the recognition";
  EXPECT_TRUE(meanwhile.get());
  auto info = recognised.get();
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_NE(page_content(*s.state, info->handle, 0).find("(Scanned) Tj"), std::string::npos);
}

// The words belong to the document as it was recognised: one edited meanwhile is not written
// over (its handle is gone), and keeps its edit without a layer from the run.
TEST_F(SessionOcrRun, ADocumentEditedWhileItIsRecognisedKeepsTheEdit) {
  const session::DocInfo opened = s.open_pages(1);
  const fs::path started = s.dir / "started", go = s.dir / "go";
  word_printing_tesseract("touch '" + started.string() + "'\ni=0; while [ ! -e '" + go.string() +
                          "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n");
  auto recognised = std::async(std::launch::async, [&] { return ocr_document(*s.state, opened.handle, run()); });
  for (int i = 0; i < 2000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const ocr::OcrPageWords words[] = {{0, 612, 792, 612, 792, {word("Edited", 10, 10)}}};
  auto edited = std::async(std::launch::async, [&] { return add_ocr_text_layer(*s.state, opened.handle, words); });
  const bool answered = edited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ts::write_bytes(go, {});
  auto info = edited.get();
  EXPECT_TRUE(answered);
  ASSERT_TRUE(info) << info.error().message();
  auto failed = recognised.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, session::SessionError::Kind::UnknownHandle);
  EXPECT_NE(page_content(*s.state, info->handle, 0).find("(Edited) Tj"), std::string::npos);
  EXPECT_EQ(page_content(*s.state, info->handle, 0).find("Scanned"), std::string::npos);
  EXPECT_TRUE(page_images().empty());
}

TEST(SessionOcrWidth, RoundsHalvesAwayAndSaturates) {
  EXPECT_EQ(ocr_render_width(612, 200), 1700u);
  EXPECT_EQ(ocr_render_width(595.28f, 300), 2480u);
  EXPECT_EQ(ocr_render_width(0.18f, 200), 1u);  // 0.5 rounds up
  EXPECT_EQ(ocr_render_width(0.17f, 200), 1u);  // 0 is raised to 1
  EXPECT_EQ(ocr_render_width(612, 0), 1u);
  EXPECT_EQ(ocr_render_width(3e38f, 200), 4294967295u);
  EXPECT_EQ(ocr_render_width(std::numeric_limits<float>::quiet_NaN(), 200), 1u);
}

}  // namespace
}  // namespace vellum::services
