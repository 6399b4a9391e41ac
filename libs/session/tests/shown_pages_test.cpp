// The pages a document reply shows are the model's frames wherever the model gives one, and the
// engine is asked only about the rest: both must be what Pdfium shows, on every corpus file and
// on page trees built to be odd.

#include <gtest/gtest.h>

#include <iostream>

#include "session_fixture.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::session {
namespace {

using testsupport::TempDir;
using util::PageFrame;

struct Compared {
  std::size_t pages = 0;
  std::size_t answered = 0;  // by the model
  std::vector<bool> model_answers;
  std::string open_error;
};

// Opens file through the session and holds its reply and its model's frames against what the
// engine reads of the same document: Pdfium's page sizes and each page's frame.
Compared compare_with_engine(SessionState& state, const fs::path& file, const std::optional<std::string>& password,
                             const std::string& name) {
  Compared out;
  auto info = session_open(state, file, password);
  if (!info) {
    out.open_error = info.error().message();  // files that do not open are another test's business
    return out;
  }
  const auto sizes = state.engine->page_sizes(info->handle);
  EXPECT_TRUE(sizes) << name;
  if (!sizes) return out;
  std::vector<std::optional<PageFrame>> frames;
  {
    auto docs = session::detail::docs_lock(state).lock();
    frames = doc::shown_page_frames(docs->at(info->handle).document);
  }
  EXPECT_EQ(info->page_sizes.size(), sizes->size()) << name;
  EXPECT_EQ(frames.size(), sizes->size()) << name;
  for (std::size_t page = 0; page < sizes->size() && page < info->page_sizes.size(); ++page) {
    SCOPED_TRACE(name + " page " + std::to_string(page + 1));
    const engine::PageSize& pdfium = (*sizes)[page];
    EXPECT_EQ(info->page_sizes[page].width, pdfium.width);
    EXPECT_EQ(info->page_sizes[page].height, pdfium.height);
    const bool answered = page < frames.size() && frames[page];
    out.model_answers.push_back(answered);
    ++out.pages;
    if (!answered) continue;
    ++out.answered;
    EXPECT_EQ(frames[page]->width(), pdfium.width);
    EXPECT_EQ(frames[page]->height(), pdfium.height);
    auto loaded = state.engine->page_frame(info->handle, static_cast<std::uint32_t>(page));
    EXPECT_TRUE(loaded) << loaded.error().message();
    if (!loaded) continue;
    EXPECT_EQ(*frames[page], *loaded);
    EXPECT_EQ(info->page_sizes[page].frame(), *loaded);
  }
  session_close(state, info->handle);
  return out;
}

TEST(ShownPages, TheModelsFramesArePdfiumsOnTheCorpus) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  SessionState state{testing::real_engine(), std::make_unique<DiskFileStore>(), dir.path()};
  std::size_t pages = 0;
  std::size_t answered = 0;
  for (const std::string& relative : testsupport::corpus_pdfs()) {
    const Compared compared = compare_with_engine(state, testsupport::corpus_dir() / relative,
                                                  testsupport::corpus_password(relative), relative);
    if (!compared.open_error.empty()) std::cerr << relative << ": " << compared.open_error << "\n";
    pages += compared.pages;
    answered += compared.answered;
  }
  ASSERT_GT(pages, 250u);
  // The engine is asked about a few odd pages, not about the corpus.
  EXPECT_GE(answered * 100, pages * 99) << answered << " of " << pages;
}

struct OddTree {
  const char* name;
  std::vector<std::string> pages;  // page dictionaries under one Pages node, /Parent 2 0 R added
  std::string tree;                // the Pages node's own entries
  std::vector<bool> model_answers;
  std::vector<testsupport::NumberedObject> extra = {};
};

const OddTree kOddTrees[] = {
    {"inherited", {"", "/CropBox [10 10 200 300]"}, "/MediaBox [0 0 400 600] /CropBox [5 6 395 594]", {true, true}},
    {"off_origin",
     {"/MediaBox [100 200 500 900]", "/MediaBox [-50 -60 250 340] /CropBox [0 0 400 400]"},
     "",
     {true, true}},
    {"reals",
     {"/MediaBox [0.5 0.25 612.75 792.125]", "/MediaBox [0 0 595.276 841.89] /CropBox [10.3 20.7 300.9 400.1]",
      "/MediaBox [.1 -.2 3e2 400]"},
     "",
     {true, true, false}},
    {"rotate_on_parent", {"", "/Rotate 180", "/Rotate 0"}, "/MediaBox [0 0 300 500] /Rotate 90", {true, true, true}},
    {"rotations",
     {"/Rotate 450", "/Rotate -90", "/Rotate 45", "/Rotate -100", "/Rotate 90.0", "/Rotate /Ninety",
      "/Rotate 99999999999"},
     "/MediaBox [0 0 300 500]",
     {true, true, true, false, false, false, false}},
    {"negative",
     {"/MediaBox [-612 -792 0 0]", "/MediaBox [612 792 0 0]", "/MediaBox [300 0 0 -500] /Rotate 270"},
     "",
     {true, true, true}},
    {"huge",
     {"/MediaBox [0 0 14400 14400]", "/MediaBox [-200000 0 200000 300000]", "/MediaBox [0 0 1e30 1e30]",
      "/MediaBox [0 0 99999999.5 792]"},
     "",
     {true, true, false, false}},
    {"degenerate",
     {"/MediaBox [0 0 0 0]", "/MediaBox [0 0 612]", "/CropBox [700 800 900 1000]", "/CropBox [10 10 10 400]",
      "/CropBox [10 10 10.5 400]", "/MediaBox (box)"},
     "/MediaBox [0 0 612 792]",
     {false, false, false, true, false, false}},
    {"indirect",
     {"/MediaBox 9 0 R", "/MediaBox [0 0 9 0 R 792]", "/CropBox 10 0 R", "/MediaBox 11 0 R"},
     "",
     {true, false, true, false},
     {{9, "[0 0 420 595]"}, {10, "[20 20 300 300]"}}},
};

void PrintTo(const OddTree& tree, std::ostream* out) { *out << tree.name; }

class ShownPagesOdd : public ::testing::TestWithParam<OddTree> {};

TEST_P(ShownPagesOdd, TheModelAnswersOnlyWherePdfiumAgrees) {
  const OddTree& odd = GetParam();
  std::vector<testsupport::NumberedObject> objects = odd.extra;
  std::string kids;
  for (std::size_t i = 0; i < odd.pages.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(20 + i);
    objects.push_back({number, "<< /Type /Page /Parent 2 0 R " + odd.pages[i] + " >>"});
    kids += std::to_string(number) + " 0 R ";
  }
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back(
      {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(odd.pages.size()) + " " + odd.tree + " >>"});
  TempDir dir;
  const fs::path file = dir.path() / "odd.pdf";
  testsupport::write_bytes(file, testsupport::build_pdf(objects));
  SessionState state{testing::real_engine(), std::make_unique<DiskFileStore>(), dir.path()};
  const Compared compared = compare_with_engine(state, file, std::nullopt, odd.name);
  EXPECT_EQ(compared.open_error, "");
  EXPECT_EQ(compared.model_answers, odd.model_answers);
}

INSTANTIATE_TEST_SUITE_P(Trees, ShownPagesOdd, ::testing::ValuesIn(kOddTrees),
                         [](const ::testing::TestParamInfo<OddTree>& info) { return std::string(info.param.name); });

// A page under a Pages node that is itself under the root: the boxes and the turn come from
// different levels.
TEST(ShownPages, AttributesFromEveryLevelOfADeepTree) {
  TempDir dir;
  const fs::path file = dir.path() / "deep.pdf";
  testsupport::write_bytes(
      file, testsupport::build_pdf({
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [10 20 410 620] /Rotate 270 >>"},
                {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /CropBox [30 40 330 540] >>"},
                {4, "<< /Type /Page /Parent 3 0 R >>"},
                {5, "<< /Type /Page /Parent 3 0 R /Rotate 90 /MediaBox [0 0 200 200] >>"},
            }));
  SessionState state{testing::real_engine(), std::make_unique<DiskFileStore>(), dir.path()};
  const Compared compared = compare_with_engine(state, file, std::nullopt, "deep");
  EXPECT_EQ(compared.open_error, "");
  EXPECT_EQ(compared.model_answers, (std::vector<bool>{true, true}));
}

// A long file is shown from its objects before their places are checked; with an object not
// where the table says, from the whole read the check then asks for. Either way the pages are
// Pdfium's.
TEST(ShownPages, LongFilesShowPdfiumsPagesWhetherOrNotAnObjectIsMisplaced) {
  constexpr std::uint32_t kPages = 4500;
  std::vector<testsupport::NumberedObject> objects = testsupport::one_level_page_tree(kPages, 10, [](std::uint32_t i) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(200 + i % 7) + " " +
           std::to_string(300 + i % 11) + "] >>";
  });
  for (std::uint32_t i = 0; i < 10; ++i) objects.push_back({9000 + i, "<< /Unused " + std::to_string(i) + " >>"});
  const std::vector<std::uint8_t> sound = testsupport::build_pdf(objects);
  const std::vector<std::uint8_t> misplaced = testsupport::with_replaced(sound, "\n9005 0 obj", "\n9005 0 xbj");
  TempDir dir;
  SessionState state{testing::real_engine(), std::make_unique<DiskFileStore>(), dir.path()};
  for (const auto& [name, bytes] : {std::pair{"sound", sound}, std::pair{"misplaced", misplaced}}) {
    const fs::path file = dir.path() / (std::string(name) + ".pdf");
    testsupport::write_bytes(file, bytes);
    const Compared compared = compare_with_engine(state, file, std::nullopt, name);
    EXPECT_EQ(compared.open_error, "") << name;
    EXPECT_EQ(compared.pages, kPages) << name;
    EXPECT_EQ(compared.answered, kPages) << name;
  }
}

}  // namespace
}  // namespace vellum::session
