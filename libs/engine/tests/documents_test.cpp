// Opening, handles, page counts and sizes, and saving.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "engine_testing.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::shared_engine;
namespace fs = std::filesystem;

// Three page entries of which the third is no dictionary: Pdfium counts it but cannot load it.
std::vector<std::uint8_t> third_page_broken() {
  // The strings become objects 1, 2, 3 and so on in order, and the references rely on that: kids
  // 3, 4 and 5 are the two page dictionaries and the bare number 42. A string added ahead of them
  // would shift every reference.
  return testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 >>",
      "42",
  });
}

// The engine is shared by the whole test process, so the numbers are compared with the first
// handle and not with constants. With first at 5, second must be 6, because the refused open uses
// up no number, and third must be 7, because releasing 5 does not bring it back.
TEST(Documents, HandlesCountUpAndAreNeverReused) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle first = open_or_fail(testsupport::simple_pdf(1));
  auto failed = engine.open_bytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
  ASSERT_FALSE(failed);
  DocumentHandle second = open_or_fail(testsupport::simple_pdf(1));
  EXPECT_EQ(second, first + 1);
  engine.release_document(first);
  DocumentHandle third = open_or_fail(testsupport::simple_pdf(1));
  EXPECT_EQ(third, first + 2);
  engine.release_document(second);
  engine.release_document(third);
}

TEST(Documents, OpenFailuresNameTheirCause) {
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir dir;
  auto missing = engine.open_path(dir / "absent.pdf");
  ASSERT_FALSE(missing);
  // What follows the prefix is the system's own wording for a missing file, so this pins that the
  // operating system's reason reaches the caller.
  EXPECT_EQ(missing.error().message(), "failed to open document: No such file or directory");
  auto garbage = engine.open_bytes({'%', 'P', 'D', 'F', '-', 'x'});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, EngineError::Kind::OpenFailed);
  EXPECT_NE(garbage.error().message().find("format"), std::string::npos) << garbage.error().message();
  // The length of 3 keeps the NUL and the b in the password; built from the literal alone, the
  // string would stop at "a". The document itself has no password, so it is the NUL that must make
  // the open fail.
  auto nul = engine.open_bytes_with_password(testsupport::simple_pdf(1), std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, EngineError::Kind::OpenFailed);
}

TEST(Documents, EncryptedFilesNeedTheirPassword) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const EngineHandle& engine = shared_engine();
  for (const char* relative : {"encrypted/pdfbox-PasswordSample-256bit.pdf", "encrypted/qpdf-20-pages-user-owner.pdf",
                               "encrypted/pdfjs-issue21579-unicode-password.pdf"}) {
    auto bytes = testsupport::read_bytes(testsupport::corpus_dir() / relative);
    auto without = engine.open_bytes(bytes);
    ASSERT_FALSE(without) << relative;
    EXPECT_NE(without.error().message().find("password"), std::string::npos) << without.error().message();
    // The dereference needs an entry in the corpus's password list, so a file added to the loop
    // needs one too.
    auto with = engine.open_bytes_with_password(bytes, *testsupport::corpus_password(relative));
    ASSERT_TRUE(with) << relative << ": " << with.error().message();
    testsupport::TempDir plain;
    // The expected count comes from qpdf reading a decrypted copy, a second reader that does not
    // depend on the engine under test.
    EXPECT_EQ(*engine.page_count(*with), static_cast<std::uint32_t>(testsupport::qpdf_page_count(
                                             testsupport::plain_corpus_copy(relative, plain.path()))));
    engine.release_document(*with);
  }
}

// Rests on the POSIX rule that an open file outlives its name: a rename over it or a removal
// changes the directory entry, while an open descriptor still reads the old contents.
TEST(Documents, WorkingCopyMayBeRenamedAndDeletedWhileOpen) {
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir dir;
  fs::path working = dir / "working.pdf";
  testsupport::write_bytes(working, testsupport::simple_pdf(3));
  auto first = engine.open_path(working);
  auto second = engine.open_path(working);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // The session replaces a working copy by a rename over it, and removes it on close.
  testsupport::write_bytes(dir / "new.pdf", testsupport::simple_pdf(1));
  fs::rename(dir / "new.pdf", working);
  // The path now leads to a file of one page, so an answer of 3 shows that the handle still reads
  // the file it was opened on.
  EXPECT_EQ(*engine.page_count(*first), 3u);
  fs::remove(working);
  // Both handles came from the same path, so releasing one must not close what the other still
  // reads from.
  engine.release_document(*second);
  // Page indexes start at 0, so index 2 is the page that shows "Page 3". It is asked for only
  // after the removal, when the path can no longer be opened again.
  auto chars = engine.page_chars(*first, 2);
  ASSERT_TRUE(chars);
  EXPECT_NE(pagetext::to_utf8(*chars).find("Page 3"), std::string::npos);
  auto saved = engine.save_to_bytes(*first);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(engine.request_render_cached(*first, 1, 50));
  engine.release_document(*first);
}

TEST(Documents, AnUnloadablePageEndsTheSizesButNotTheCount) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle handle = open_or_fail(third_page_broken());
  EXPECT_EQ(*engine.page_count(handle), 3u);
  auto sizes = engine.page_sizes(handle);
  ASSERT_TRUE(sizes);
  // The list stops before the broken third page, so it is shorter than the page count. The second
  // page is 595 by 842 with a quarter turn, hence 842 by 595 here.
  EXPECT_EQ(*sizes, (std::vector<PageSize>{{612, 792}, {842, 595}}));
  auto render = engine.request_render_cached(handle, 2, 100);
  ASSERT_FALSE(render);
  // Index 2 lies below the count of 3, yet the page cannot be loaded, and that is reported with
  // the same error as an index past the end.
  EXPECT_EQ(render.error(), EngineError::page_out_of_range(2, 3));
  engine.release_document(handle);
}

// Measuring from the page dictionary must give what loading each page gives, on every file we
// have, or the fast path is wrong.
TEST(Documents, FastPageSizesEqualLoadedPageSizesOnTheCorpus) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const EngineHandle& engine = shared_engine();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (const std::string& relative : testsupport::corpus_pdfs())
    files.emplace_back(relative, testsupport::read_bytes(testsupport::corpus_dir() / relative));
  files.emplace_back("third page broken", third_page_broken());
  std::size_t compared = 0;
  for (auto& [name, bytes] : files) {
    auto password = testsupport::corpus_password(name);
    auto handle = password ? engine.open_bytes_with_password(bytes, *password) : engine.open_bytes(bytes);
    if (!handle) continue;
    auto fast = engine.page_sizes(*handle);
    // An expected needs some content before the render thread fills it in. Starting with an error
    // means that a callback that never ran fails the assertion below.
    EngineResult<std::vector<PageSize>> loaded = std::unexpected(EngineError::unknown_handle(0));
    // Loading by page is a method of the Engine itself, not of the handle, so it is run on the
    // thread that owns the engine. The lambda writes to a local by reference, and the result is
    // read straight after the call.
    run_on_render_thread(engine,
                         [&, h = *handle](Engine& e, detail::RequestChannel&) { loaded = e.page_sizes_by_loading(h); });
    ASSERT_TRUE(fast && loaded) << name;
    EXPECT_EQ(*fast, *loaded) << name;
    ++compared;
    engine.release_document(*handle);
  }
  // Keeps the skip above from hiding a general failure: with 100 files, at least 92 must have
  // opened and been compared.
  EXPECT_GE(compared, files.size() - 8);  // a few malformed files do not open at all
}

TEST(Documents, SaveToBytesGivesCompleteFilesAndKeepsTheDocumentOpen) {
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir dir;
  DocumentHandle handle = open_or_fail(testsupport::simple_pdf(4));
  // The second round shows that a save leaves the document fit to be saved again; qpdf judges each
  // file, and the page count afterwards shows that the handle still answers.
  for (int round = 0; round < 2; ++round) {
    auto saved = engine.save_to_bytes(handle);
    ASSERT_TRUE(saved);
    fs::path out = dir / ("saved" + std::to_string(round) + ".pdf");
    testsupport::write_bytes(out, *saved);
    EXPECT_TRUE(testsupport::passes_qpdf_check(out));
    EXPECT_EQ(testsupport::qpdf_page_count(out), 4);
  }
  EXPECT_EQ(*engine.page_count(handle), 4u);
  engine.release_document(handle);
}

// What a document shows through every role, page by page, to compare before and after a change
// that must not alter it.
struct Shown {
  std::uint32_t count = 0;
  std::vector<PageSize> sizes;
  std::vector<std::vector<char32_t>> chars;
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<std::string> fields;  // name = value, checked
  // The defaulted comparison covers every member, so a field added to the struct takes part in the
  // before and after checks by itself.
  friend bool operator==(const Shown&, const Shown&) = default;
};

// The cached flag chooses between the engine's cached rendering and one that bypasses it. Only the
// uncached one shows what the document itself draws after a refresh. The count, sizes and fields
// are dereferenced unchecked, so the handle must be open.
Shown shown(const EngineHandle& engine, DocumentHandle handle, bool cached) {
  Shown out;
  out.count = *engine.page_count(handle);
  out.sizes = *engine.page_sizes(handle);
  for (std::uint32_t page = 0; page < out.count; ++page) {
    auto chars = engine.page_chars(handle, page);
    // A page whose text cannot be read is recorded as empty, as are the pixels of a failed render,
    // so a page that fails both before and after still compares equal.
    out.chars.push_back(chars ? *chars : std::vector<char32_t>{});
    auto rendered = cached ? engine.render_page(handle, page, 150) : engine.render_page_uncached(handle, page, 150);
    out.pixels.push_back(rendered ? rendered->pixels : std::vector<std::uint8_t>{});
  }
  // The result is held in a variable so that the list lives through the loop over it.
  const auto fields = engine.list_form_fields(handle);
  // A text field holding Ada becomes "name = Ada, -", and a cleared check box becomes "agree =
  // Off, off"; the dash stands for an absent value or state.
  for (const FormFieldInfo& field : *fields)
    out.fields.push_back(field.name + " = " + field.value.value_or("-") + ", " +
                         (field.is_checked ? (*field.is_checked ? "on" : "off") : "-"));
  return out;
}

TEST(Documents, ARefreshedDocumentShowsTheSameUnderItsHandle) {
  const EngineHandle& engine = shared_engine();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{{"built", testsupport::simple_pdf(3)}};
  // Text on several pages; a form, whose environment is set up afresh; annotations Pdfium
  // draws an appearance for when it draws the page.
  if (testsupport::corpus_available())
    for (const std::string relative :
         {"plain/samplefiles-pdflatex-4-pages.pdf", "forms/pdfium-combobox_form.pdf",
          "forms/pdfbox-AcroFormsBasicFields.pdf", "annotated/pdfjs-annotation-highlight-without-appearance.pdf"})
      files.emplace_back(relative, testsupport::read_bytes(testsupport::corpus_dir() / relative));
  testsupport::TempDir dir;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // The shared pointer goes in with the view of its bytes, so that the memory can stay alive for
    // as long as the document reads from it.
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(bytes);
    auto shared = engine.open_shared_bytes(owner, *owner);
    ASSERT_TRUE(shared);
    const fs::path file = dir / "file.pdf";
    testsupport::write_bytes(file, bytes);
    auto from_path = engine.open_path(file);
    ASSERT_TRUE(from_path);
    // Read on demand from the descriptor: the path may go.
    fs::remove(file);
    // Covers the three ways of opening: shared memory, bytes handed over, and a path. All three
    // are open before the first pass, and each pass releases its own.
    for (DocumentHandle handle : {*shared, open_or_fail(bytes), *from_path}) {
      const Shown before = shown(engine, handle, true);
      // Without pages the comparisons below would hold between empty lists and prove nothing.
      ASSERT_GT(before.count, 0u);
      ASSERT_TRUE(engine.refresh_document(handle));
      // The bitmaps cached under the handle, then the refreshed document's own.
      EXPECT_EQ(shown(engine, handle, true), before);
      EXPECT_EQ(shown(engine, handle, false), before);
      // A second refresh starts from a document that was itself refreshed, not from the one first
      // opened.
      ASSERT_TRUE(engine.refresh_document(handle));
      EXPECT_EQ(shown(engine, handle, false), before);
      auto saved = engine.save_to_bytes(handle);
      ASSERT_TRUE(saved);
      DocumentHandle resaved = open_or_fail(*saved);
      EXPECT_EQ(*engine.page_count(resaved), before.count);
      engine.release_document(resaved);
      engine.release_document(handle);
    }
  }
}

TEST(Documents, SharedBytesAreReadAsideWhereTheyCanBe) {
  const EngineHandle& engine = shared_engine();
  std::vector<std::uint8_t> bytes = testsupport::simple_pdf(3);
  if (testsupport::corpus_available())
    bytes = testsupport::read_bytes(testsupport::corpus_dir() / "plain/samplefiles-pdflatex-4-pages.pdf");
  const DocumentHandle plain = open_or_fail(bytes);
  const Shown expected = shown(engine, plain, false);
  engine.release_document(plain);
  // Read aside in full, the bytes in memory zeros: nothing is read from memory. Read aside up to
  // the half only (as a mapped file with an update appended after it): the rest from memory.
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    const std::size_t aside = whole ? bytes.size() : bytes.size() / 2;
    // With everything read aside, memory holds only zeros, so a single read from it would spoil
    // the document. With half read aside, memory holds the real bytes, since the second half has
    // to come from there.
    auto owner = std::make_shared<std::vector<std::uint8_t>>(whole ? std::vector<std::uint8_t>(bytes.size()) : bytes);
    auto reads = std::make_shared<std::size_t>(0);
    ReadAside read_aside = [&bytes, aside, reads](std::uint64_t offset, std::span<std::uint8_t> into) {
      // A read is served whole or refused whole. With 500 bytes aside, 20 bytes at offset 490
      // would end at 510, so the answer is false and the engine must take all 20 from memory.
      if (offset + into.size() > aside) return false;
      ++*reads;
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
      return true;
    };
    auto shared = engine.open_shared_bytes(owner, *owner, read_aside);
    ASSERT_TRUE(shared);
    // Without this the half case could pass on memory alone, as the bytes there are complete.
    EXPECT_GT(*reads, 0u);
    EXPECT_EQ(shown(engine, *shared, false), expected);
    // A refreshed document reads through the same source.
    ASSERT_TRUE(engine.refresh_document(*shared));
    EXPECT_EQ(shown(engine, *shared, false), expected);
    engine.release_document(*shared);
  }
}

TEST(Documents, RefreshAnswersForTheHandle) {
  const EngineHandle& engine = shared_engine();
  // Handles count up one by one, so a number this high has not been given out in a test run.
  auto unknown = engine.refresh_document(999999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, EngineError::Kind::UnknownHandle);
  DocumentHandle released = open_or_fail(testsupport::simple_pdf(1));
  engine.release_document(released);
  auto gone = engine.refresh_document(released);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, EngineError::Kind::UnknownHandle);
  // Opened with a password, which is not kept: it stays as it is, still answering.
  if (!testsupport::corpus_available()) return;
  const std::string relative = "encrypted/qpdf-20-pages-user-owner.pdf";
  auto locked = engine.open_bytes_with_password(testsupport::read_bytes(testsupport::corpus_dir() / relative),
                                                *testsupport::corpus_password(relative));
  ASSERT_TRUE(locked);
  const Shown before = shown(engine, *locked, false);
  // The refresh reports success although the file cannot be opened again without its password; the
  // comparison after it shows that the open document was left as it was.
  EXPECT_TRUE(engine.refresh_document(*locked));
  EXPECT_EQ(shown(engine, *locked, false), before);
  engine.release_document(*locked);
}

}  // namespace
}  // namespace vellum::engine
