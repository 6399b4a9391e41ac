// Extract, merge and split in the session with the real engine, and the page-selection check.

#include <gtest/gtest.h>

#include "checked_edits.hpp"
#include "session_fixture.hpp"
#include "vellum/services/encrypt.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/session/detail/locks.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using session::testing::info_entry;
using session::testing::set_info;
using session::testing::working_path_of;
using testsupport::pdftotext;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

// Runs the services over the real engine and a disk file store. Working copies go under dir, while
// the PDFs a test writes and the services' output go under files, so a test can count working
// copies without seeing its own files. dir is declared before state because state is built from
// its path; members are destroyed in reverse order, so the directory outlives the session.
struct PagesSession {
  TempDir dir;
  session::SessionState state{session::testing::real_engine(), std::make_unique<session::DiskFileStore>(), dir.path()};
  TempDir files;

  // A failed open is recorded without ending the test, and the caller gets a default DocInfo, so
  // the checks that follow fail on their own.
  session::DocInfo open(const fs::path& path) {
    auto info = session::session_open(state, path);
    EXPECT_TRUE(info) << (info ? "" : info.error().message());
    return info.value_or(session::DocInfo{});
  }
  // The name matters beyond the path: split_document derives the names of its parts from the stem,
  // and their titles too when the document has none.
  session::DocInfo open_pages(int count, const std::string& name) {
    write_bytes(files / name, testsupport::simple_pdf(count));
    return open(files / name);
  }
  // The lock is a temporary that ends with the return statement, so nothing is held when the test
  // calls the next service.
  std::size_t open_documents() { return session::detail::docs_lock(state).lock()->size(); }
};

// Skips leading spaces, newlines and form feeds, then cuts at the next newline: "\n Page 3\nmore"
// gives "Page 3". Text of nothing but these characters gives an empty string. Without a closing
// newline, find answers npos, and substr takes the rest of the text.
std::string first_line(const std::string& text) {
  auto start = text.find_first_not_of(" \n\f");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Extract, ChosenPagesInTheGivenOrderOpenAsANewDocument) {
  PagesSession s;
  session::DocInfo source = s.open_pages(4, "four.pdf");
  // Taken before the extract, so that the comparison below shows any write to the source's working
  // copy.
  session::Bytes before = read_bytes(working_path_of(s.state, source.handle));
  fs::path out = s.files / "picked.pdf";
  // Page indices start at 0 and their order is kept: {2, 0} must give the pages that read "Page 3"
  // and then "Page 1".
  auto extracted = extract_pages(s.state, ExtractRequest{source.handle, {2, 0}, out.string()});
  ASSERT_TRUE(extracted) << extracted.error().message();
  EXPECT_EQ(extracted->page_count, 2u);
  EXPECT_NE(extracted->handle, source.handle);
  // The extracted file is on disk already, so its document starts out clean and with an empty
  // history.
  EXPECT_FALSE(extracted->is_dirty);
  EXPECT_FALSE(extracted->can_undo);
  EXPECT_EQ(extracted->file_path, out.string());
  EXPECT_EQ(first_line(pdftotext(out, 1)), "Page 3");
  EXPECT_EQ(first_line(pdftotext(out, 2)), "Page 1");
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.files / "four.pdf", out));
  // The source stays as it was, under its handle.
  EXPECT_EQ(read_bytes(working_path_of(s.state, source.handle)), before);
  EXPECT_EQ(s.open_documents(), 2u);
}

TEST(Extract, Refusals) {
  PagesSession s;
  session::DocInfo source = s.open_pages(2, "two.pdf");
  fs::path out = s.files / "none.pdf";
  auto empty = extract_pages(s.state, ExtractRequest{source.handle, {}, out.string()});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), session::SessionError::doc("extract requires at least one selected page"));
  // With two pages, only the indices 0 and 1 exist. The message repeats the index as it was given,
  // counted from 0.
  auto beyond = extract_pages(s.state, ExtractRequest{source.handle, {5}, out.string()});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), session::SessionError::doc("page index 5 out of range (document has 2 pages)"));
  auto unknown = extract_pages(s.state, ExtractRequest{99, {0}, out.string()});
  EXPECT_EQ(unknown.error(), session::SessionError::unknown_handle(99));
  // The three calls share one output path, so this single check covers each of them: a refusal
  // must come before anything is written there.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(s.open_documents(), 1u);
}

TEST(Merge, OpenDocumentFirstThenTheSources) {
  PagesSession s;
  session::DocInfo first = s.open_pages(2, "first.pdf");
  // Unsaved edits of the open document go into the merge.
  auto titled = session::edit_document(s.state, first.handle, set_info("Title", "First of all"));
  ASSERT_TRUE(titled);
  write_bytes(s.files / "b.pdf", testsupport::simple_pdf(3));
  write_bytes(s.files / "c.pdf", testsupport::simple_pdf(1));
  fs::path out = s.files / "merged.pdf";
  // The merge is given the handle the edit answered with, and the sources follow in the order
  // listed: 2 + 3 + 1 pages make the 6 expected below.
  auto merged = merge_documents(
      s.state,
      MergeRequest{{(s.files / "b.pdf").string(), (s.files / "c.pdf").string()}, out.string(), titled->handle});
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->page_count, 6u);
  EXPECT_FALSE(merged->is_dirty);
  EXPECT_EQ(merged->file_path, out.string());
  // The title exists only in the session's edit, not in first.pdf on disk, so finding it in the
  // output shows that the merge read the working state.
  EXPECT_EQ(info_entry(read_bytes(out), "Title"), "First of all");
  EXPECT_EQ(first_line(pdftotext(out, 3)), "Page 1");  // b's first page after first's two
  EXPECT_TRUE(testsupport::passes_qpdf_check(out));
  // The open document keeps its handle, history and dirty flag.
  auto info = session::session_doc_info(*s.state.engine, session::detail::docs_lock(s.state),
                                        session::detail::history_lock(s.state),
                                        working_path_of(s.state, titled->handle), titled->handle);
  ASSERT_TRUE(info);
  // The merge wrote to another path, so the open document's edit still counts as unsaved and can
  // still be undone.
  EXPECT_TRUE(info->is_dirty);
  EXPECT_TRUE(info->can_undo);
}

TEST(Merge, Refusals) {
  PagesSession s;
  fs::path out = s.files / "merged.pdf";
  // The source list is empty here as well, but the error must be the one about the handle.
  auto unknown = merge_documents(s.state, MergeRequest{{}, out.string(), session::Handle{42}});
  EXPECT_EQ(unknown.error(), session::SessionError::unknown_handle(42));
  auto none = merge_documents(s.state, MergeRequest{{}, out.string(), std::nullopt});
  EXPECT_EQ(none.error(), session::SessionError::doc("merge requires at least one source document"));
  write_bytes(s.files / "a.pdf", testsupport::simple_pdf(1));
  // The first source is readable and the second does not exist. The good one must not lead to a
  // partial output file, nor stay open, which the last two checks of this test hold.
  auto unreadable = merge_documents(
      s.state, MergeRequest{{(s.files / "a.pdf").string(), (s.files / "gone.pdf").string()}, out.string(), {}});
  EXPECT_EQ(unreadable.error(), session::SessionError::io_errno(ENOENT));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(s.open_documents(), 0u);
}

// Sources are taken as opening takes them: one protected with an empty user password unlocked
// (the merge then protected as it is), one the page layer cannot read (its trailer's Encrypt is
// a number) repaired as the renderer reads it. Neither stays open or leaves a working copy.
TEST(Merge, SourcesAreTakenAsOpeningTakesThem) {
  PagesSession s;
  write_bytes(s.files / "damaged.pdf",
              testsupport::build_pdf(
                  {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << "
                    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"},
                   {4, "<< /Length ? >>\nstream\nBT /F1 12 Tf 20 100 Td (Mended) Tj ET\nendstream"},
                   {5, "7"}},
                  "/Root 1 0 R /Encrypt 5 0 R"));
  write_bytes(s.files / "plain.pdf", testsupport::simple_pdf(2));
  const fs::path protected_file = s.files / "protected.pdf";
  // The arguments are an empty user password, the owner password "owner" and a 256-bit key. The
  // qpdf program must be installed, or the test stops here.
  ASSERT_EQ(testsupport::run_command({"qpdf", "--encrypt", "", "owner", "256", "--", (s.files / "plain.pdf").string(),
                                      protected_file.string()})
                .exit_code,
            0);
  session::DocInfo first = s.open_pages(1, "first.pdf");
  // Counts the entries under the session's directory at all depths, directories included. The PDFs
  // of the test lie in the other temporary directory and do not disturb the count.
  const auto working_files = [&s] {
    return std::distance(fs::recursive_directory_iterator(s.dir.path()), fs::recursive_directory_iterator());
  };
  // Counted after the first document is opened, so its working copy is part of the baseline.
  const auto before = working_files();
  const fs::path out = s.files / "merged.pdf";
  auto merged = merge_documents(
      s.state, MergeRequest{{protected_file.string(), (s.files / "damaged.pdf").string()}, out.string(), first.handle});
  ASSERT_TRUE(merged) << merged.error().message();
  // One page of the open document, two of the protected file and one of the damaged file. That
  // puts the protected file's "Page 1" on page 2 and the repaired "Mended" page on page 4.
  EXPECT_EQ(merged->page_count, 4u);
  EXPECT_EQ(first_line(pdftotext(out, 2)), "Page 1");
  EXPECT_EQ(first_line(pdftotext(out, 4)), "Mended");
  EXPECT_TRUE(testsupport::passes_qpdf_check(out));
  const auto encryption = testsupport::run_command({"qpdf", "--show-encryption", out.string()});
  // Revision 6 is the standard security handler for 256-bit AES, so the output carries the
  // protection of the second file although the open document had none.
  EXPECT_NE(encryption.out.find("R = 6"), std::string::npos) << encryption.out;
  EXPECT_EQ(s.open_documents(), 2u);  // the first and the merged file
  // The one new entry is the merged document's working copy. A copy left behind from unlocking or
  // repairing a source would raise the count further.
  EXPECT_EQ(working_files(), before + 1);
}

// A file whose embedded files alone need its password opens without it, and its attachment,
// sealed under a key that password gives, is kept only under its own handler: a merge under it
// keeps the attachment as it reads, one under another protection is refused.
TEST(Merge, AttachmentsSealedWithoutTheirKeyStayUnderTheirHandler) {
  PagesSession s;
  const fs::path sealed = s.files / "sealed.pdf";
  write_bytes(sealed, session::testing::sealed_attachment_pdf());
  write_bytes(s.files / "plain.pdf", testsupport::simple_pdf(2));
  session::DocInfo first = s.open(sealed);
  ASSERT_EQ(first.page_count, 1u);
  const fs::path out = s.files / "merged.pdf";
  // The open document is the sealed file and the added source has no protection, so the output can
  // stay under the sealed file's handler. The pages are 1 + 2.
  auto merged = merge_documents(s.state, MergeRequest{{(s.files / "plain.pdf").string()}, out.string(), first.handle});
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->page_count, 3u);
  EXPECT_EQ(first_line(pdftotext(out, 1)), "Potato salad");
  // mutool counts array entries from 1, so this path leads to the first page, its first annotation
  // and the embedded file stream of that annotation's file specification. It is read with the
  // password, because the attachment does not open without it.
  const auto shown = testsupport::mutool_shown(out, "secret", {"trailer/Root/Pages/Kids/1/Annots/1/FS/EF/F"});
  EXPECT_NE(shown.at(0).find(session::testing::sealed_attachment_text), std::string::npos)
      << "the attachment reads with the password: " << shown.at(0);

  const fs::path protected_file = s.files / "protected.pdf";
  ASSERT_EQ(testsupport::run_command({"qpdf", "--encrypt", "", "owner", "256", "--", (s.files / "plain.pdf").string(),
                                      protected_file.string()})
                .exit_code,
            0);
  const fs::path refused = s.files / "refused.pdf";
  // Both orders are tried, so that the refusal cannot hang on which source comes first and sets
  // the protection.
  for (const auto& sources : {std::vector<std::string>{protected_file.string(), sealed.string()},
                              std::vector<std::string>{sealed.string(), protected_file.string()}}) {
    auto other = merge_documents(s.state, MergeRequest{sources, refused.string(), std::nullopt});
    ASSERT_FALSE(other) << sources.front();
    EXPECT_EQ(other.error().kind, session::SessionError::Kind::Doc);
    EXPECT_FALSE(fs::exists(refused));
  }
  // Nor can it be protected anew: its attachment would be sealed twice.
  auto copy = encrypt_document(s.state, {first.handle, refused.string(), {.user_password = "new"}});
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, session::SessionError::Kind::Doc);
  EXPECT_FALSE(fs::exists(refused));
}

// Drops the directories, so that expected names can be written without the temporary path. The
// order of the parts is kept.
std::vector<std::string> names_of(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(fs::path(path).filename().string());
  return names;
}

TEST(Split, PartsAreNamedAfterTheStemAndTitledAfterTheTitle) {
  PagesSession s;
  session::DocInfo report = s.open_pages(5, "report.pdf");
  fs::path out_dir = s.files / "parts";
  fs::create_directory(out_dir);
  // Five pages in twos make parts of 2, 2 and 1 pages; the page count of the third part is checked
  // after the loop.
  auto split = split_document(s.state, SplitRequest{report.handle, SplitEveryN{2}, out_dir.string()});
  ASSERT_TRUE(split) << split.error().message();
  EXPECT_EQ(names_of(*split),
            (std::vector<std::string>{"report (part 1).pdf", "report (part 2).pdf", "report (part 3).pdf"}));
  std::optional<std::string> mod_date;
  for (std::size_t i = 0; i < split->size(); ++i) {
    session::Bytes part = read_bytes((*split)[i]);
    EXPECT_EQ(info_entry(part, "Title"), "report (part " + std::to_string(i + 1) + ")");
    // The first part sets the date and the later ones must match it: one split stamps all its
    // parts with the same time, even if the clock moves on while they are written.
    if (i == 0) mod_date = info_entry(part, "ModDate");
    EXPECT_EQ(info_entry(part, "ModDate"), mod_date);
    EXPECT_TRUE(testsupport::passes_qpdf_check((*split)[i]));
  }
  EXPECT_EQ(testsupport::qpdf_page_count((*split)[2]), 1);
  // Unlike extract and merge, a split only writes files: the parts are not opened, and the report
  // remains the one open document.
  EXPECT_EQ(s.open_documents(), 1u);

  // A title names the parts' titles; the file names keep the stem; taken names get a number.
  auto titled = session::edit_document(s.state, report.handle, set_info("Title", "Annual"));
  ASSERT_TRUE(titled);
  // The first split left "report (part 1).pdf", and this line also takes the name with 2, so the
  // next first part must move on to 3. For the second part only the plain name is taken, so it
  // gets 2: the number is sought for each name separately.
  write_bytes(out_dir / "report (part 1) 2.pdf", {1});
  auto again = split_document(s.state, SplitRequest{titled->handle, SplitEveryN{3}, out_dir.string()});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(names_of(*again), (std::vector<std::string>{"report (part 1) 3.pdf", "report (part 2) 2.pdf"}));
  EXPECT_EQ(info_entry(read_bytes((*again)[0]), "Title"), "Annual (part 1)");
  EXPECT_EQ(read_bytes(out_dir / "report (part 1) 2.pdf"), session::Bytes{1});  // nothing overwritten
}

TEST(Split, RangesBlankTitlesAndPathsWithoutStem) {
  PagesSession s;
  session::DocInfo doc = s.open_pages(5, "five.pdf");
  // A title of spaces only counts as no title, so the part below is titled after the stem "five".
  auto blank = session::edit_document(s.state, doc.handle, set_info("Title", "   "));
  ASSERT_TRUE(blank);
  // Ranges count pages from 1 and may run backwards: "4-2" is one part with pages 4, 3 and 2 in
  // that order.
  auto ranged = split_document(s.state, SplitRequest{blank->handle, SplitRanges{"4-2"}, s.files.path().string()});
  ASSERT_TRUE(ranged) << ranged.error().message();
  ASSERT_EQ(ranged->size(), 1u);
  EXPECT_EQ(info_entry(read_bytes(ranged->front()), "Title"), "five (part 1)");
  EXPECT_EQ(first_line(pdftotext(ranged->front(), 1)), "Page 4");
  EXPECT_EQ(first_line(pdftotext(ranged->front(), 3)), "Page 2");

  auto bad = split_document(s.state, SplitRequest{blank->handle, SplitRanges{"2-x"}, s.files.path().string()});
  EXPECT_EQ(bad.error(), session::SessionError::doc("\"2-x\": not a page number"));
  auto unknown = split_document(s.state, SplitRequest{77, SplitEveryN{1}, s.files.path().string()});
  EXPECT_EQ(unknown.error(), session::SessionError::unknown_handle(77));

  // A document saved under a name without stem.
  ASSERT_TRUE(session::session_save_as(s.state, blank->handle, s.files / ".pdf"));
  fs::path out_dir = s.files / "nostem";
  fs::create_directory(out_dir);
  // The 3 is an index from 0 and names the page that starts a new part: pages 0 to 2 go into the
  // first file, 3 and 4 into the second.
  auto nameless = split_document(s.state, SplitRequest{blank->handle, SplitAtPages{{3}}, out_dir.string()});
  ASSERT_TRUE(nameless) << nameless.error().message();
  EXPECT_EQ(names_of(*nameless), (std::vector<std::string>{".pdf (part 1).pdf", ".pdf (part 2).pdf"}));
}

TEST(Split, PlansByMode) {
  auto every = plan_split_parts(SplitEveryN{2}, 5);
  ASSERT_TRUE(every);
  // Plans hold indices from 0, and the last part takes what is left over.
  EXPECT_EQ(*every, (doc::SplitPlan{{0, 1}, {2, 3}, {4}}));
  EXPECT_EQ(plan_split_parts(SplitEveryN{0}, 5).error(), session::SessionError::doc("a part needs at least one page"));
  // The cuts come unsorted and are put in order: new parts start at indices 1 and 3, which gives
  // {0}, {1, 2} and {3, 4}.
  auto at = plan_split_parts(SplitAtPages{{3, 1}}, 5);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (doc::SplitPlan{{0}, {1, 2}, {3, 4}}));
  EXPECT_EQ(plan_split_parts(SplitAtPages{{7}}, 5).error(),
            session::SessionError::doc("page index 7 out of range (document has 5 pages)"));
  // The text counts from 1 and the plan from 0, so "5-3" becomes 4, 3, 2.
  EXPECT_EQ(*plan_split_parts(SplitRanges{"5-3"}, 5), (doc::SplitPlan{{4, 3, 2}}));

  // A plan names every page: a made-up count is refused before anything is built.
  EXPECT_EQ(plan_split_parts(SplitEveryN{1}, kMaxSplitPages)->size(), std::size_t{kMaxSplitPages});
  // The first count above the limit, one far beyond it, and the largest value 32 bits hold. The
  // limit itself is still accepted, as the line before checks.
  for (std::uint32_t count : {kMaxSplitPages + 1, 100'000'000u, 4'294'967'295u}) {
    auto refused = plan_split_parts(SplitEveryN{1}, count);
    ASSERT_FALSE(refused) << count;
    EXPECT_EQ(refused.error(), session::SessionError::doc("cannot plan a split of " + std::to_string(count) +
                                                          " pages: at most 1000000 pages are supported"));
  }
}

// A damaged file whose rebuilt cross-reference table takes the later, broken copy of its one
// page: the page tree lists no page, Pdfium still counts one.
TEST(DamagedFiles, APageTheLayersCountDifferentlyRefusesTheFileWithOneError) {
  PagesSession s;
  // Object 3 stands twice, first as a page and then as null. The table is unreadable and startxref
  // points past the end of the file, so a reader has to rebuild the table by scanning for objects.
  const std::string file =
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
      "3 0 obj\nnull\nendobj\n"
      "xref\n0 4\nbroken\ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n9999\n%%EOF\n";
  write_bytes(s.files / "damaged.pdf", session::Bytes(file.begin(), file.end()));
  auto opened = session::session_open(s.state, s.files / "damaged.pdf");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "this file is damaged: its page tree lists 0 pages but the renderer finds 1 page");
  EXPECT_EQ(s.open_documents(), 0u);
}

TEST(PageSelection, CheckedEditsSortAndDropRepeats) {
  // The selection is sorted and each index kept once. The edits below get the same kind of
  // unsorted, repeated input, and an empty selection is an error rather than an edit that does
  // nothing.
  EXPECT_EQ(*check_page_selection({3, 1, 3}), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(check_page_selection({}).error(), session::SessionError::doc("no pages selected"));

  PagesSession s;
  session::DocInfo doc = s.open_pages(4, "four.pdf");
  // Index 3 is named twice but must turn only once. Turned twice, the page would stand at 180
  // degrees and measure 612 by 792 again, not the 792 by 612 expected below.
  auto rotated = session::testing::edit_checked<&doc::doc_rotate_pages>(s.state, doc.handle, {3, 1, 3}, 90);
  ASSERT_TRUE(rotated) << rotated.error().message();
  EXPECT_EQ(rotated->page_sizes[0], (session::PageSizeDto{612, 792, 0, {0, 0, 612, 792}}));
  // Width and height are swapped by the quarter turn, while the page box in the last field keeps
  // its unrotated numbers.
  EXPECT_EQ(rotated->page_sizes[1], (session::PageSizeDto{792, 612, 90, {0, 0, 612, 792}}));
  EXPECT_EQ(rotated->page_sizes[3], (session::PageSizeDto{792, 612, 90, {0, 0, 612, 792}}));

  auto duplicated = session::testing::edit_checked<&doc::doc_duplicate_pages>(s.state, rotated->handle, {3, 1, 3});
  ASSERT_TRUE(duplicated) << duplicated.error().message();
  // Two distinct pages are copied, so 4 becomes 6, each copy right after its original: pages 1, 2,
  // 2, 3, 4, 4. A repeat that was kept would give 7.
  EXPECT_EQ(duplicated->page_count, 6u);
  fs::path working = working_path_of(s.state, duplicated->handle);
  EXPECT_EQ(first_line(pdftotext(working, 3)), "Page 2");  // the copy of page 2
  EXPECT_EQ(first_line(pdftotext(working, 6)), "Page 4");
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.files / "four.pdf", working));

  // Indices 0 and 5 go, the first and the last of the six pages, which leaves four. The repeated 5
  // must not remove a further page or count as out of range.
  auto deleted = session::testing::edit_checked<&doc::doc_delete_pages>(s.state, duplicated->handle, {5, 0, 5});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->page_count, 4u);
  auto cropped =
      session::testing::edit_checked<&doc::doc_crop_pages>(s.state, deleted->handle, {1, 1}, PageRect{0, 0, 300, 200});
  ASSERT_TRUE(cropped) << cropped.error().message();

  for (auto* name : {"rotate", "delete", "duplicate", "crop"}) {
    SCOPED_TRACE(name);
    // The edit is a template argument, fixed at compile time, so the name has to choose among four
    // separate instantiations. Each gets an empty selection and must answer with the same error.
    std::expected<session::DocInfo, session::SessionError> none =
        std::string(name) == "rotate"
            ? session::testing::edit_checked<&doc::doc_rotate_pages>(s.state, cropped->handle, {}, 90)
        : std::string(name) == "delete"
            ? session::testing::edit_checked<&doc::doc_delete_pages>(s.state, cropped->handle, {})
        : std::string(name) == "duplicate"
            ? session::testing::edit_checked<&doc::doc_duplicate_pages>(s.state, cropped->handle, {})
            : session::testing::edit_checked<&doc::doc_crop_pages>(s.state, cropped->handle, {}, PageRect{0, 0, 1, 1});
    EXPECT_EQ(none.error(), session::SessionError::doc("no pages selected"));
  }
  // The refusals changed nothing: the handle is still the latest.
  EXPECT_TRUE(session::session_undo(s.state, cropped->handle));
}

}  // namespace
}  // namespace vellum::services
