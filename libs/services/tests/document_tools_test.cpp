// The document-wide tools in the session: protected and compressed copies, the properties,
// page numbers and watermarks.

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/encrypt.hpp"
#include "vellum/services/properties.hpp"
#include "vellum/services/stamps.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using session::testing::FakeSession;
using session::testing::files_in;
using session::testing::working_path_of;
namespace ts = vellum::testsupport;

// Reads the permission word P as qpdf prints it, a signed decimal such as -3392. Output with no
// such line, for example after a refused password, gives 0, which cannot match an expected word
// below because those have their high bits set.
int qpdf_p(const fs::path& file, const std::string& password) {
  auto r = ts::run_command({"qpdf", "--password=" + password, "--show-encryption", file.string()});
  const auto m = ts::Pattern("P = (-?\\d+)").search(r.out);
  if (!m) return 0;
  return std::stoi((*m)[1]);
}

// Each case adds its bits to a fixed base. With nothing allowed the word is 0xFFFFF0C0 | 512 =
// 0xFFFFF2C0, which qpdf prints as -3392. Allowing print adds 4 | 2048 and gives 0xFFFFFAC4, or
// -1340.
TEST(ProtectedCopy, PermissionsOfTheFourChoices) {
  struct Case {
    const char* name;
    EncryptChoices choices;
    std::uint32_t bits;  // beyond the fixed ones and accessibility
  };
  // The last mask is the union of the single choices: 0xF3C without 512 is 0xD3C, the sum of 4, 8,
  // 16, 32, 256, 1024 and 2048. The 512 is taken out here because the expectation adds it for each
  // case.
  const Case cases[] = {
      {"nothing", {}, 0},
      {"print gives both print bits", {.allow_print = true}, 4 | 2048},
      {"modify also assembles", {.allow_modify = true}, 8 | 1024},
      {"copy", {.allow_copy = true}, 16},
      {"annotate also fills forms", {.allow_annotate = true}, 32 | 256},
      {"everything",
       {.allow_print = true, .allow_modify = true, .allow_copy = true, .allow_annotate = true},
       0xF3C & ~512u},
  };
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  for (const Case& c : cases) {
    EncryptRequest request{opened.handle, (s.dir / "copy.pdf").string(), c.choices};
    // The table leaves the password out, and a request without one is refused, so it is set here
    // for each case.
    request.choices.user_password = "pw";
    auto written = encrypt_document(*s.state, request);
    ASSERT_TRUE(written) << c.name << ": " << written.error().message();
    // The result is the number of bytes written. The cases share one path, so this also shows that
    // a longer or shorter earlier copy leaves nothing behind.
    EXPECT_EQ(*written, fs::file_size(s.dir / "copy.pdf")) << c.name;
    EXPECT_EQ(static_cast<std::uint32_t>(qpdf_p(s.dir / "copy.pdf", "pw")), 0xFFFFF0C0u | 512u | c.bits) << c.name;
  }
  // The open document is left as it was.
  auto docs = session::detail::docs_lock(*s.state).lock();
  EXPECT_FALSE(docs->at(opened.handle).is_dirty);
}

// With no owner password given, the copy must not open with owner rights for whoever tries the
// user password or an empty one. The two qpdf runs below test one of these each.
TEST(ProtectedCopy, AnEmptyOwnerPasswordIsNobodys) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  const fs::path copy = s.dir / "copy.pdf";
  ASSERT_TRUE(encrypt_document(*s.state, {opened.handle, copy.string(), {.user_password = "user"}}));
  auto r = ts::run_command({"qpdf", "--password=user", "--show-encryption", copy.string()});
  EXPECT_NE(r.out.find("Supplied password is user password"), std::string::npos)
      << "the user password is not the owner's: " << r.out;
  // qpdf exits with 2 on an error, so an empty password does not open the copy at all.
  EXPECT_EQ(ts::run_command({"qpdf", "--password=", "--check", copy.string()}).exit_code, 2);
}

TEST(ProtectedCopy, Refusals) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  const fs::path copy = s.dir / "copy.pdf";
  auto empty = encrypt_document(*s.state, {opened.handle, copy.string(), {.user_password = ""}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), session::SessionError::doc("A password is required."));
  auto unknown = encrypt_document(*s.state, {999, copy.string(), {.user_password = "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), session::SessionError::unknown_handle(999));
  // The parent folder does not exist. The error's kind alone is compared, since this failure comes
  // from the file system and not from a check on the request.
  auto nowhere =
      encrypt_document(*s.state, {opened.handle, (s.dir / "no" / "copy.pdf").string(), {.user_password = "x"}});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, session::SessionError::Kind::Io);
  EXPECT_FALSE(fs::exists(copy));
}

TEST(ProtectedCopy, AFailedWriteLeavesTheOldFileWhole) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  const fs::path copy = s.dir / "copy.pdf";
  ts::write_bytes(copy, {'o', 'l', 'd'});
  // On POSIX the folder's write permission governs creating, renaming and removing entries, so no
  // new file can be put beside or over the old one. The mode of copy.pdf itself stays as it was.
  fs::permissions(s.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto refused = encrypt_document(*s.state, {opened.handle, copy.string(), {.user_password = "x"}});
  // The permissions come back before any check can leave the test, otherwise the temporary folder
  // could not be emptied.
  fs::permissions(s.dir.path(), fs::perms::owner_all);
  if (refused) GTEST_SKIP() << "running as a user the folder does not stop";
  EXPECT_EQ(ts::read_bytes(copy), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(Properties, OfAPlainAndAProtectedDocument) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(3);
  auto read = document_properties(*s.state, opened.handle);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->page_count, 3u);
  EXPECT_EQ(read->title, "");
  // A missing creator is an absent value, while a missing title above is an empty string.
  EXPECT_FALSE(read->creator);
  EXPECT_FALSE(read->encrypted);
  EXPECT_FALSE(read->has_xmp);
  // The size reported is that of the session's working copy.
  EXPECT_EQ(read->file_size, fs::file_size(working_path_of(*s.state, opened.handle)));
  EXPECT_FALSE(read->pdf_version.empty());
  EXPECT_EQ(document_properties(*s.state, 77).error(), session::SessionError::unknown_handle(77));

  // Without the corpus the test ends here as passed, because the part above has already been
  // checked.
  if (!ts::corpus_available()) return;
  fs::copy_file(ts::corpus_dir() / "encrypted/pypdf-r6-both-passwords.pdf", s.dir / "p.pdf");
  auto locked = session::session_open(*s.state, s.dir / "p.pdf", std::string("foo"));
  ASSERT_TRUE(locked) << locked.error().message();
  // Opening with the right password does not hide that the file is encrypted.
  EXPECT_TRUE(document_properties(*s.state, locked->handle)->encrypted);
}

TEST(Stamps, EachIsOneUndoStep) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(3);
  // The label is the prefix followed by 120 plus the page index, padded to 6 digits: page index 2
  // gives B-000122. The nullopt at the end names no pages, which means the whole document.
  NumberPagesSettings settings{
      {"B-", "", 120, 6}, stamps::build_stamp_style("bottomRight", "helvetica", 9, {0, 0, 0}, 1, 24), std::nullopt};
  auto numbered = number_pages(*s.state, opened.handle, settings);
  ASSERT_TRUE(numbered) << numbered.error().message();
  EXPECT_TRUE(numbered->can_undo);
  // A successful edit answers with a new handle, so each later call has to use the handle from the
  // step before it.
  EXPECT_NE(numbered->handle, opened.handle);
  {
    // The block ends the guard's life, so the documents are not still locked when the next session
    // call runs.
    auto docs = session::detail::docs_lock(*s.state).lock();
    auto content = doc::doc_page_content(docs->at(numbered->handle).document, 2);
    EXPECT_NE(std::string(content->begin(), content->end()).find("(B-000122) Tj"), std::string::npos)
        << "every page when none is named";
  }
  stamps::WatermarkSpec spec;
  spec.text = "DRAFT";
  spec.opacity = 0.5f;
  auto marked = apply_watermark(*s.state, numbered->handle, spec);
  ASSERT_TRUE(marked) << marked.error().message();
  // One undo must take off the watermark and keep the numbers. If both edits shared a step,
  // B-000120 would be gone from the first page as well.
  auto undone = session::session_undo(*s.state, marked->handle);
  ASSERT_TRUE(undone);
  {
    auto docs = session::detail::docs_lock(*s.state).lock();
    auto content = doc::doc_page_content(docs->at(undone->handle).document, 0);
    const std::string text(content->begin(), content->end());
    EXPECT_EQ(text.find("DRAFT"), std::string::npos);
    EXPECT_NE(text.find("B-000120"), std::string::npos);
  }
  // Refusals leave no undo step and keep the handle.
  settings.pages = std::vector<std::uint32_t>{};
  auto none = number_pages(*s.state, undone->handle, settings);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), session::SessionError::doc("no pages selected to stamp"));
  spec.opacity = 2;
  auto bad = apply_watermark(*s.state, undone->handle, spec);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), session::SessionError::doc("opacity must be within 0..=1, got 2"));
  auto docs = session::detail::docs_lock(*s.state).lock();
  EXPECT_TRUE(docs->contains(undone->handle));
}

TEST(ImageSurveyInTheSession, SuggestsByResolution) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  auto survey = image_survey(*s.state, opened.handle);
  ASSERT_TRUE(survey);
  EXPECT_EQ(survey->images, 0u);
  EXPECT_FALSE(survey->max_dpi);
  // With no images there is no resolution to judge by, so max_dpi stays absent and the suggestion
  // is the lossless preset.
  EXPECT_EQ(survey->suggested, CompressPreset::Lossless);
  EXPECT_EQ(image_survey(*s.state, 5).error(), session::SessionError::unknown_handle(5));
}

TEST(CompressedCopy, WrittenThroughTheStore) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(2);
  const fs::path copy = s.dir / "small.pdf";
  // Both presets write to the same path, so the second run replaces the first copy and after_bytes
  // must match the new file.
  for (CompressPreset preset : {CompressPreset::Lossless, CompressPreset::Balanced}) {
    auto result = compress_document(*s.state, {opened.handle, copy.string(), preset});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->before_bytes, fs::file_size(working_path_of(*s.state, opened.handle)));
    EXPECT_EQ(result->after_bytes, fs::file_size(copy));
    // These pages hold no images, so even the balanced preset has none to reduce and reports no
    // target resolution.
    EXPECT_EQ(result->images_reduced, 0u);
    EXPECT_FALSE(result->reduced_to_dpi);
  }
  auto nowhere =
      compress_document(*s.state, {opened.handle, (s.dir / "no" / "x.pdf").string(), CompressPreset::Lossless});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, session::SessionError::Kind::Io);
  // Looks for temporary files after two successful writes and one failed write; neither outcome
  // may leave one in the session's folder.
  auto leftovers = files_in(s.dir.path());
  EXPECT_EQ(std::count_if(leftovers.begin(), leftovers.end(),
                          [](const fs::path& p) { return p.string().find(".vellumcraft-tmp-") != std::string::npos; }),
            0);
}

}  // namespace
}  // namespace vellum::services
