// Files of every size with the working copies and the documents on different file systems:
// opened, edited, saved, split and extracted from.

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/services/pages.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using session::testing::working_path_of;
using testsupport::read_bytes;
using testsupport::write_bytes;

// The working copies and the documents on different file systems, as on a desktop (the working
// folder in XDG_RUNTIME_DIR, a tmpfs; the documents on a disk) and the reverse, where the
// kernel copies nothing between them: files of every size around the copy's chunks open
// whole, and are edited, saved, split and extracted from.
TEST(SessionFiles, FilesOfEverySizeWorkAcrossFileSystems) {
  const auto tmpfs = testsupport::tmpfs_folder();
  const auto disk = testsupport::disk_folder();
  if (!tmpfs || !disk || testsupport::same_file_system(*tmpfs, *disk)) GTEST_SKIP() << "no tmpfs beside a disk";
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::size_t sizes[] = {5000, kMiB - 1, kMiB + 1, 2 * kMiB + 4097, 5 * kMiB + 13};
  for (bool working_on_tmpfs : {true, false}) {
    testsupport::TempDir run(working_on_tmpfs ? *tmpfs : *disk);
    testsupport::TempDir docs(working_on_tmpfs ? *disk : *tmpfs);
    session::SessionState state(std::make_shared<session::testing::FakeEngine>(),
                                std::make_unique<session::DiskFileStore>(), run.path());
    for (std::size_t size : sizes) {
      const std::string what = (working_on_tmpfs ? "working copies on the tmpfs, " : "documents on the tmpfs, ") +
                               std::to_string(size) + " bytes";
      const session::Bytes bytes = testsupport::pdf_of_size(size);
      const fs::path original = docs / ("original-" + std::to_string(size) + ".pdf");
      const fs::path file = docs / ("f-" + std::to_string(size) + ".pdf");
      write_bytes(original, bytes);
      write_bytes(file, bytes);
      auto info = session::session_open(state, file);
      ASSERT_TRUE(info) << what << ": " << info.error().message();
      EXPECT_EQ(info->page_count, 3u) << what;
      const fs::path working = working_path_of(state, info->handle);
      ASSERT_FALSE(testsupport::same_file_system(working, file)) << what;
      EXPECT_EQ(fs::file_size(working), size) << what;
      EXPECT_TRUE(read_bytes(working) == bytes) << what;

      auto rotated = session::edit_with<&doc::doc_rotate_page>(state, info->handle, 0, 90);
      ASSERT_TRUE(rotated) << what << ": " << rotated.error().message();
      ASSERT_TRUE(session::session_save(state, rotated->handle)) << what;
      const session::Bytes saved = read_bytes(file);
      EXPECT_TRUE(saved.size() > size && std::equal(bytes.begin(), bytes.end(), saved.begin()))
          << what << ": an incremental save keeps every old byte";
      EXPECT_TRUE(testsupport::passes_qpdf_check(original, file)) << what;

      const fs::path parts = docs / ("parts-" + std::to_string(size));
      fs::create_directory(parts);
      auto split = split_document(state, {rotated->handle, SplitEveryN{1}, parts.string()});
      ASSERT_TRUE(split) << what << ": " << split.error().message();
      ASSERT_EQ(split->size(), 3u) << what;
      for (const std::string& part : *split) EXPECT_EQ(testsupport::qpdf_page_count(part), 1) << what << ": " << part;
      EXPECT_TRUE(testsupport::passes_qpdf_check(original, (*split)[0])) << what;
      EXPECT_GT(fs::file_size((*split)[0]), size - 4096) << what << ": the first part holds the image";
      const fs::path extracted = docs / ("extract-" + std::to_string(size) + ".pdf");
      auto extract = extract_pages(state, {rotated->handle, {2, 0}, extracted.string()});
      ASSERT_TRUE(extract) << what << ": " << extract.error().message();
      EXPECT_EQ(extract->page_count, 2u) << what;
      EXPECT_TRUE(testsupport::passes_qpdf_check(original, extracted)) << what;
      session::session_close(state, extract->handle);
      session::session_close(state, rotated->handle);
      for (const auto& path : {original, file, extracted}) fs::remove(path);
      fs::remove_all(parts);
    }
  }
}

}  // namespace
}  // namespace vellum::services
