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
  return testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 >>",
      "42",
  });
}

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
  EXPECT_EQ(missing.error().message(), "failed to open document: No such file or directory");
  auto garbage = engine.open_bytes({'%', 'P', 'D', 'F', '-', 'x'});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, EngineError::Kind::OpenFailed);
  EXPECT_NE(garbage.error().message().find("format"), std::string::npos) << garbage.error().message();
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
    auto with = engine.open_bytes_with_password(bytes, *testsupport::corpus_password(relative));
    ASSERT_TRUE(with) << relative << ": " << with.error().message();
    testsupport::TempDir plain;
    EXPECT_EQ(*engine.page_count(*with),
              static_cast<std::uint32_t>(testsupport::qpdf_page_count(testsupport::plain_corpus_copy(relative, plain.path()))));
    engine.release_document(*with);
  }
}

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
  EXPECT_EQ(*engine.page_count(*first), 3u);
  fs::remove(working);
  engine.release_document(*second);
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
  EXPECT_EQ(*sizes, (std::vector<PageSize>{{612, 792}, {842, 595}}));
  auto render = engine.request_render_cached(handle, 2, 100);
  ASSERT_FALSE(render);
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
    EngineResult<std::vector<PageSize>> loaded = std::unexpected(EngineError::unknown_handle(0));
    run_on_render_thread(engine, [&, h = *handle](Engine& e, detail::RequestChannel&) {
      loaded = e.page_sizes_by_loading(h);
    });
    ASSERT_TRUE(fast && loaded) << name;
    EXPECT_EQ(*fast, *loaded) << name;
    ++compared;
    engine.release_document(*handle);
  }
  EXPECT_GE(compared, files.size() - 8);  // a few malformed files do not open at all
}

TEST(Documents, SaveToBytesGivesCompleteFilesAndKeepsTheDocumentOpen) {
  const EngineHandle& engine = shared_engine();
  testsupport::TempDir dir;
  DocumentHandle handle = open_or_fail(testsupport::simple_pdf(4));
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

}  // namespace
}  // namespace vellum::engine
