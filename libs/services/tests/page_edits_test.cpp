// The page edits through the whole session with the real engine, on copies of corpus files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "session_fixture.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/services/properties.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using session::testing::working_path_of;
using Pages = std::vector<std::uint32_t>;
using testsupport::read_bytes;
using testsupport::TempDir;

// The order of the members matters: state is built from dir.path(), so dir has to be constructed
// first, and it is also destroyed last, after the session has let go of its files.
struct RealSession {
  TempDir dir;
  session::SessionState state{session::testing::real_engine(), std::make_unique<session::DiskFileStore>(), dir.path()};
};

// Each parameter names a corpus file, which is copied so that saving never touches the corpus.
// info_ holds the latest accepted reply, and the test takes the current handle from it for its
// next call.
class PageEdits : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
    source_ = testsupport::plain_corpus_copy(GetParam(), files_.path());
    // Taken before any edit, as the baseline that every later state of the file is compared with.
    source_check_ = testsupport::qpdf_check(source_);
    auto opened = session::session_open(s_.state, source_);
    ASSERT_TRUE(opened) << opened.error().message();
    info_ = *opened;
    EXPECT_FALSE(info_.is_dirty);
    EXPECT_FALSE(info_.can_undo);
    EXPECT_EQ(static_cast<int>(info_.page_count), testsupport::qpdf_page_count(source_));
  }

  // Checks what every commit must answer and keeps its DocInfo.
  void committed(const std::expected<session::DocInfo, session::SessionError>& answer, const char* what) {
    // A failed ASSERT leaves only this helper, not the calling test. info_ then keeps the previous
    // reply, and the test goes on with that older handle.
    ASSERT_TRUE(answer) << what << ": " << answer.error().message();
    // Each edit, undo or redo answers with a new handle, so a caller that kept the old one would
    // address a replaced state.
    EXPECT_NE(answer->handle, info_.handle) << what;
    EXPECT_TRUE(answer->is_dirty) << what;
    EXPECT_EQ(answer->file_path, source_.string()) << what;
    EXPECT_EQ(answer->page_sizes.size(), answer->page_count) << what;
    fs::path working = working_path_of(s_.state, answer->handle);
    EXPECT_TRUE(testsupport::passes_qpdf_check(source_check_, working)) << what;
    EXPECT_EQ(static_cast<int>(answer->page_count), testsupport::qpdf_page_count(working)) << what;
    // Stored last, because the handle check above needs the previous reply.
    info_ = *answer;
  }

  static bool near(float a, float b) { return std::fabs(a - b) < 1.0f; }

  TempDir files_;
  RealSession s_;
  fs::path source_;
  testsupport::QpdfCheck source_check_;
  session::DocInfo info_;
};

TEST_P(PageEdits, EveryEditCommitsACheckedFile) {
  const std::uint32_t pages = info_.page_count;
  const std::vector<session::PageSizeDto> sizes = info_.page_sizes;
  // Looked up once and read after every edit below, which relies on the working copy keeping its
  // path while the handle changes.
  fs::path working = working_path_of(s_.state, info_.handle);

  committed(session::edit_with<&doc::doc_rotate_page>(s_.state, info_.handle, 0, 90), "rotate");
  // A quarter turn swaps the sides: a page shown as 600 by 800 has to come back as 800 by 600.
  EXPECT_TRUE(near(info_.page_sizes[0].width, sizes[0].height) && near(info_.page_sizes[0].height, sizes[0].width));
  EXPECT_TRUE(info_.can_undo);
  EXPECT_FALSE(info_.can_redo);
  // A refused edit does not go through committed(), so info_ stays as it was. The next edit uses
  // the same handle, which shows that a refusal leaves the session usable.
  auto bad = session::edit_with<&doc::doc_rotate_page>(s_.state, info_.handle, 0, 45);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "page rotation must be a multiple of 90 degrees (got 45)");

  // Undoes the turn above with a second edit, so that the sizes recorded at the start hold again
  // for the checks further down.
  committed(session::edit_with<&doc::doc_rotate_pages>(s_.state, info_.handle, Pages{0}, -90), "rotate back");
  EXPECT_TRUE(near(info_.page_sizes[0].width, sizes[0].width));

  committed(session::edit_with<&doc::doc_insert_blank_page>(s_.state, info_.handle, 0, true), "insert blank");
  EXPECT_EQ(info_.page_count, pages + 1);
  // Indexes 0 and 1 are the blank page and its neighbour, so equal widths show that the blank took
  // its size from the page beside it.
  EXPECT_TRUE(near(info_.page_sizes[1].width, info_.page_sizes[0].width));

  committed(session::edit_with<&doc::doc_delete_page>(s_.state, info_.handle, 1), "delete");
  EXPECT_EQ(info_.page_count, pages);

  committed(session::edit_with<&doc::doc_duplicate_pages>(s_.state, info_.handle, Pages{0}), "duplicate");
  EXPECT_EQ(info_.page_count, pages + 1);
  EXPECT_EQ(info_.page_sizes[1], info_.page_sizes[0]);
  // pdftotext counts pages from 1 while the edits count from 0, so 2 and 1 here are indexes 1 and
  // 0, the copy and its original.
  EXPECT_EQ(testsupport::pdftotext(working, 2), testsupport::pdftotext(working, 1));
  committed(session::edit_with<&doc::doc_delete_page>(s_.state, info_.handle, 1), "delete the copy");

  std::vector<std::uint32_t> reversed(pages);
  // For four pages this gives 3, 2, 1, 0. The list is its own inverse, so applying it a second
  // time restores the order.
  for (std::uint32_t i = 0; i < pages; ++i) reversed[i] = pages - 1 - i;
  committed(session::edit_with<&doc::doc_reorder_pages>(s_.state, info_.handle, reversed), "reorder");
  for (std::uint32_t i = 0; i < pages; ++i) EXPECT_TRUE(near(info_.page_sizes[i].width, sizes[pages - 1 - i].width));
  committed(session::edit_with<&doc::doc_reorder_pages>(s_.state, info_.handle, reversed), "reorder back");

  committed(session::edit_with<&doc::doc_move_page>(s_.state, info_.handle, 0, MoveDirection::Down), "move down");
  // With two or more pages, this brings the page just moved down to index 1 back to the front. A
  // single page has no index 1, so index 0 is used.
  committed(session::edit_with<&doc::doc_move_page>(s_.state, info_.handle, pages > 1 ? 1 : 0, MoveDirection::Up),
            "move up");
  // At the ends the order stays but the edit still commits with one undo step.
  committed(session::edit_with<&doc::doc_move_page>(s_.state, info_.handle, 0, MoveDirection::Up), "move first up");
  // Indexes run from 0 to pages - 1, so this one is just past the end and has to be refused rather
  // than clamped.
  auto beyond = session::edit_with<&doc::doc_move_page>(s_.state, info_.handle, pages, MoveDirection::Up);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind, session::SessionError::Kind::Doc);

  // A crop in the displayed page: the answer's size is the crop's.
  const session::PageSizeDto shown = info_.page_sizes[0];
  // The rectangle is given by two corners, not by a corner and a size. For a page 600 wide it runs
  // from 10 to 300, so the answer's width is 290, which is 600 / 2 - 10.
  committed(session::edit_with<&doc::doc_crop_pages>(s_.state, info_.handle, Pages{0},
                                                     PageRect{10, 10, shown.width / 2, shown.height / 2}),
            "crop");
  EXPECT_TRUE(near(info_.page_sizes[0].width, shown.width / 2 - 10));
  EXPECT_TRUE(near(info_.page_sizes[0].height, shown.height / 2 - 10));
  committed(session::edit_with<&doc::doc_set_crop_box>(s_.state, info_.handle, 0, PageRect{0, 0, 200, 100}),
            "set crop box");

  const auto author_before = session::testing::info_entry(read_bytes(working), "Author");
  // nullopt leaves an entry alone and an empty string removes it: Author has to stay as read
  // above, while pdfinfo must no longer print a Subject.
  committed(set_properties(s_.state, info_.handle, {"Neuer Titel ü", std::nullopt, "", std::nullopt}), "properties");
  const std::string pdfinfo = testsupport::run_command({"pdfinfo", working.string()}).out;
  EXPECT_NE(pdfinfo.find("Neuer Titel ü"), std::string::npos) << pdfinfo;
  EXPECT_EQ(pdfinfo.find("Subject:"), std::string::npos) << pdfinfo;
  EXPECT_EQ(session::testing::info_entry(read_bytes(working), "Author"), author_before);

  // Skipped for a single page, since deleting the only page is refused, as the next check shows.
  if (pages >= 2) {
    committed(session::edit_with<&doc::doc_delete_pages>(s_.state, info_.handle, Pages{0}), "delete pages");
    EXPECT_EQ(info_.page_count, pages - 1);
  }
  std::vector<std::uint32_t> all(info_.page_count);
  std::iota(all.begin(), all.end(), 0u);
  auto everything = session::edit_with<&doc::doc_delete_pages>(s_.state, info_.handle, all);
  ASSERT_FALSE(everything);
  EXPECT_EQ(everything.error(), session::SessionError::doc("a document has to keep at least one page"));

  // Undo gives back the bytes before the last edit exactly; redo the ones after it.
  session::Bytes after_last = read_bytes(working);
  // An extra edit with the bytes read on both sides of it, so that undo and redo can be compared
  // with known files.
  committed(session::edit_with<&doc::doc_set_crop_box>(s_.state, info_.handle, 0, PageRect{0, 0, 300, 300}),
            "one more");
  session::Bytes after_more = read_bytes(working);
  // Undo and redo pass the same checks as an edit: they answer with a new handle and leave the
  // document dirty.
  committed(session::session_undo(s_.state, info_.handle), "undo");
  EXPECT_EQ(read_bytes(working), after_last);
  EXPECT_TRUE(info_.can_redo);
  committed(session::session_redo(s_.state, info_.handle), "redo");
  EXPECT_EQ(read_bytes(working), after_more);
  EXPECT_FALSE(info_.can_redo);

  // Save, save as and close keep the handle.
  auto saved = session::session_save(s_.state, info_.handle);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->handle, info_.handle);
  EXPECT_FALSE(saved->is_dirty);
  // cmp exits with 0 only if both files are byte for byte equal. The source now holds the edited
  // document, so the check below compares it with the baseline taken before the edits.
  EXPECT_EQ(testsupport::run_command({"cmp", working.string(), source_.string()}).exit_code, 0);
  EXPECT_TRUE(testsupport::passes_qpdf_check(source_check_, source_));
  fs::path copy = files_ / "saved as.pdf";
  auto as = session::session_save_as(s_.state, info_.handle, copy);
  ASSERT_TRUE(as) << as.error().message();
  EXPECT_EQ(as->handle, info_.handle);
  EXPECT_EQ(as->file_path, copy.string());
  EXPECT_EQ(testsupport::run_command({"cmp", working.string(), copy.string()}).exit_code, 0);
  EXPECT_EQ(as->page_sizes, saved->page_sizes);

  session::session_close(s_.state, info_.handle);
  EXPECT_FALSE(fs::exists(working));
  // Closing has to remove whatever the session kept beside the working copy as well, not just the
  // copy itself.
  EXPECT_TRUE(fs::is_empty(working.parent_path()));
  auto closed = session::session_undo(s_.state, info_.handle);
  EXPECT_EQ(closed.error(), session::SessionError::unknown_handle(info_.handle));
}

// Makes one rotation more than the history can hold, then walks back to its limit, one step
// forward, and into a new edit that discards what could still be redone.
TEST(PageEditHistory, TwentyUndoStepsAndRedoClearedByANewEdit) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  TempDir files;
  RealSession s;
  fs::path source = testsupport::plain_corpus_copy("plain/pypdf-crazyones.pdf", files.path());
  auto info = session::session_open(s.state, source);
  ASSERT_TRUE(info) << info.error().message();
  fs::path working = working_path_of(s.state, info->handle);
  std::vector<session::Bytes> files_after;  // the working copy after each rotation
  // files_after[i] is the file after i + 1 rotations, so the 21 rounds fill indexes 0 to 20.
  for (int i = 0; i < 21; ++i) {
    info = session::edit_with<&doc::doc_rotate_page>(s.state, info->handle, 0, 90);
    ASSERT_TRUE(info) << info.error().message();
    files_after.push_back(read_bytes(working));
  }
  for (int i = 0; i < 20; ++i) {
    info = session::session_undo(s.state, info->handle);
    ASSERT_TRUE(info) << "undo " << i + 1 << ": " << info.error().message();
  }
  EXPECT_FALSE(info->can_undo);
  EXPECT_EQ(read_bytes(working), files_after[0]);  // the oldest snapshot (the original) was dropped
  // The answer is not stored in info, so the handle from the last successful undo is still there
  // for the redo below.
  EXPECT_EQ(session::session_undo(s.state, info->handle).error(), session::SessionError::doc("nothing to undo"));
  info = session::session_redo(s.state, info->handle);
  ASSERT_TRUE(info);
  EXPECT_EQ(read_bytes(working), files_after[1]);
  // One of the 20 undone steps has been redone, so 19 are left for the next edit to clear.
  EXPECT_TRUE(info->can_redo);
  info = session::edit_with<&doc::doc_rotate_page>(s.state, info->handle, 0, 180);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->can_redo);
  // Nothing is saved in this test, so source is still the unedited file and can serve as the
  // baseline.
  EXPECT_TRUE(testsupport::passes_qpdf_check(source, working));
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageEdits,
                         ::testing::Values("plain/samplefiles-pdflatex-4-pages.pdf",
                                           "plain/samplefiles-habibi-rotated.pdf",
                                           "encrypted/qpdf-20-pages-user-owner.pdf",
                                           "incremental/qpdf-incremental-2.pdf", "malformed/qpdf-xref-errors.pdf"),
                         [](const auto& info) {
                           // GoogleTest allows no hyphens or dots in test names, so
                           // "samplefiles-pdflatex-4-pages" becomes
                           // "samplefiles_pdflatex_4_pages". The folder is dropped, so two files
                           // with the same stem would clash.
                           std::string name = fs::path(info.param).stem().string();
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace vellum::services
