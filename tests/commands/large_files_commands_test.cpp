// Large files as a desktop meets them: the driver keeps its working copies on a tmpfs (as in
// XDG_RUNTIME_DIR) while the documents are on a disk, so no copy between the two can be made by
// the file system or the kernel. Files above 1 MiB and above 64 MiB (a page with a large
// incompressible image), and a scanned corpus file of 1.1 MB, are opened, turned, saved, split,
// merged and exported.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <ostream>

#include "commands_fixture.hpp"
#include "dispatch_process.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The driver's working folder on a tmpfs, for the life of the value.
class TmpfsWorkingFolder {
 public:
  explicit TmpfsWorkingFolder(const fs::path& tmpfs) : folder_(tmpfs) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~TmpfsWorkingFolder() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  const fs::path& path() const { return folder_.path(); }

 private:
  TempDir folder_;
  std::optional<std::string> old_;
};

struct LargeFile {
  std::string name;
  std::optional<std::size_t> size;  // made by the test; else the corpus file of that name
};

void PrintTo(const LargeFile& file, std::ostream* out) { *out << file.name; }

class LargeFiles : public testing::TestWithParam<LargeFile> {};

TEST_P(LargeFiles, OpenTurnSaveSplitMergeAndExportAcrossFileSystems) {
  const auto tmpfs = tmpfs_folder();
  const auto disk = disk_folder();
  if (!tmpfs || !disk || same_file_system(*tmpfs, *disk)) GTEST_SKIP() << "no tmpfs beside a disk";
  const LargeFile& file = GetParam();
  if (!file.size && !corpus_available()) GTEST_SKIP() << "the corpus is not available";
  TempDir documents(*disk);
  const fs::path original = documents / "original.pdf";
  if (file.size)
    write_bytes(original, pdf_of_size(*file.size));
  else
    fs::copy_file(corpus_dir() / file.name, original);
  const fs::path path = documents / "document.pdf";
  fs::copy_file(original, path);
  const std::vector<std::uint8_t> before = read_bytes(path);
  const int pages = qpdf_page_count(original);
  ASSERT_GT(pages, 0);
  const QpdfCheck original_check = qpdf_check(original);

  TmpfsWorkingFolder working(*tmpfs);
  DispatchProcess driver;
  json opened = driver.ok("open_document", {{"path", path.string()}});
  ASSERT_TRUE(opened.is_object());
  EXPECT_EQ(opened["page_count"], pages);
  // A long file's working copy is made beside its first page, whole once the document is used.
  ASSERT_TRUE(driver.ok("document_properties_cmd", {{"handle", handle_of(opened)}}).is_object());
  std::size_t working_copies = 0;
  for (const auto& entry : fs::recursive_directory_iterator(working.path())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
    EXPECT_EQ(fs::file_size(entry.path()), before.size());
    ++working_copies;
  }
  EXPECT_EQ(working_copies, 1u);

  json turned =
      driver.ok("rotate_pages_cmd", {{"handle", handle_of(opened)}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  const auto handle = handle_of(turned);
  EXPECT_EQ(driver.ok("save_document", {{"handle", handle}})["is_dirty"], false);
  const std::vector<std::uint8_t> saved = read_bytes(path);
  EXPECT_TRUE(saved.size() > before.size() && std::equal(before.begin(), before.end(), saved.begin()))
      << "an incremental save keeps every byte before it";
  EXPECT_TRUE(passes_qpdf_check(original_check, path));
  EXPECT_EQ(pdfinfo_pages(path).at(0).rotation, 90);

  const fs::path parts = documents / "parts";
  fs::create_directory(parts);
  json split = driver.ok("split_document_cmd", {{"request", {handle, {"everyN", 1}, parts.string()}}});
  ASSERT_EQ(split["files"].size(), static_cast<std::size_t>(pages));
  for (const auto& part : split["files"]) EXPECT_EQ(qpdf_page_count(part.get<std::string>()), 1) << part;
  // The first part holds the image.
  EXPECT_TRUE(passes_qpdf_check(original_check, split["files"][0].get<std::string>()));
  EXPECT_EQ(pdfinfo_pages(split["files"][0].get<std::string>()).at(0).rotation, 90);

  const fs::path merged = documents / "merged.pdf";
  json merge = driver.ok(
      "merge_documents_cmd",
      {{"request", {{"openHandle", handle}, {"sourcePaths", {split["files"][0]}}, {"outputPath", merged.string()}}}});
  EXPECT_EQ(merge["page_count"], pages + 1);
  EXPECT_TRUE(passes_qpdf_check(original_check, merged));

  const fs::path text = documents / "document.txt";
  json exported = driver.ok("export_text_cmd", {{"request", {{"handle", handle}, {"outputPath", text.string()}}}});
  if (file.size) {
    EXPECT_NE(read_text(text).find("Page 3"), std::string::npos);
  }
  const fs::path images = documents / "images";
  fs::create_directory(images);
  json pictures = driver.ok("export_page_images_cmd", {{"request",
                                                        {{"handle", handle},
                                                         {"folder", images.string()},
                                                         {"stem", "p"},
                                                         {"options", {{"format", "png"}, {"dpi", 12}}}}}});
  EXPECT_EQ(pictures["files"], pages);
  driver.ok("close_document", {{"handle", handle}});
  driver.ok("close_document", {{"handle", handle_of(merge)}});
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFiles,
                         testing::Values(LargeFile{"just_over_1_MiB", (std::size_t{1} << 20) + 4097},
                                         LargeFile{"over_64_MiB", (std::size_t{65} << 20) + 13},
                                         LargeFile{"scanned/ocrmypdf-multipage.pdf", std::nullopt}),
                         [](const testing::TestParamInfo<LargeFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace vellum::testsupport
