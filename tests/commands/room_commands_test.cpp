// Room and memory as a desktop has them: the runtime folder is a small tmpfs (a tenth of the
// memory), and a long document closed must give its memory back to the system.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "commands_fixture.hpp"
#include "dispatch_process.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sets an environment variable for the life of the value (the driver started meanwhile reads it).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The working copies (the .pdf files) anywhere under a folder.
std::vector<fs::path> working_copies_under(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file() && it->path().extension() == ".pdf") found.push_back(it->path());
  return found;
}

// A runtime folder of 64 MiB: a 40 MB document is opened there, edited three times (each edit
// adds its update to the working copy in place, not a second copy), undone once and saved; a
// second one, which the folder has no room for, goes to the cache folder on the disk.
TEST(SmallRuntimeFolder, AFortyMegabyteDocumentIsEditedUndoneAndSavedBesideASecond) {
  const auto disk = disk_folder();
  if (!disk) GTEST_SKIP() << "no disk folder";
  TempDir documents(*disk);
  auto runtime = SmallTmpfs::make(documents.path(), std::uint64_t{64} << 20);
  if (!runtime) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  const fs::path cache = documents / "cache";
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime->path().string());
  ScopedVariable cache_dir("XDG_CACHE_HOME", cache.string());
  const fs::path first = documents / "first.pdf";
  const fs::path second = documents / "second.pdf";
  write_bytes(first, pdf_of_size(40'000'000, 3));
  fs::copy_file(first, second);
  const QpdfCheck input_check = qpdf_check(first);

  DispatchProcess driver;
  json info = driver.ok("open_document", {{"path", first.string()}});
  ASSERT_TRUE(info.is_object());
  ASSERT_EQ(working_copies_under(runtime->path()).size(), 1u);
  for (int turn = 0; turn < 3; ++turn) {
    info = driver.ok("rotate_pages_cmd", {{"handle", handle_of(info)}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
    ASSERT_TRUE(info.is_object()) << "edit " << turn + 1;
  }
  info = driver.ok("undo_cmd", {{"handle", handle_of(info)}});
  ASSERT_TRUE(info.is_object());
  EXPECT_TRUE(info["can_undo"] && info["can_redo"]);
  info = driver.ok("save_document", {{"handle", handle_of(info)}});
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["is_dirty"], false);
  EXPECT_TRUE(passes_qpdf_check(input_check, first));
  EXPECT_EQ(pdfinfo_pages(first).at(0).rotation, 180);
  // Still in the runtime folder, with room to spare.
  EXPECT_EQ(working_copies_under(runtime->path()).size(), 1u);
  EXPECT_GT(runtime->free_bytes(), std::uint64_t{16} << 20);

  json beside = driver.ok("open_document", {{"path", second.string()}});
  ASSERT_TRUE(beside.is_object());
  // A long file's working copy is made beside its first page, whole once the document is used.
  ASSERT_TRUE(driver.ok("document_properties_cmd", {{"handle", handle_of(beside)}}).is_object());
  EXPECT_EQ(working_copies_under(runtime->path()).size(), 1u);
  const auto on_disk = working_copies_under(cache);
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(fs::file_size(on_disk[0]), fs::file_size(second));
  beside = driver.ok("rotate_pages_cmd", {{"handle", handle_of(beside)}, {"pageIndices", {1}}, {"deltaDegrees", 90}});
  ASSERT_TRUE(beside.is_object());
  beside = driver.ok("save_document", {{"handle", handle_of(beside)}});
  EXPECT_EQ(pdfinfo_pages(second).at(1).rotation, 90);

  driver.ok("close_document", {{"handle", handle_of(info)}});
  driver.ok("close_document", {{"handle", handle_of(beside)}});
  EXPECT_TRUE(working_copies_under(runtime->path()).empty());
  EXPECT_TRUE(working_copies_under(cache).empty());
}

// The process's private memory now, in KiB (RssAnon: neither files nor their mappings).
std::uint64_t private_memory_of(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("RssAnon:")) return std::stoull(line.substr(8));
  return 0;
}

// A document of many small objects costs the process memory in many small pieces; once it is
// closed they go back to the system, not only to the allocator's free lists.
TEST(MemoryAfterClose, ALongDocumentClosedGivesItsMemoryBack) {
  TempDir folder;
  std::vector<NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  constexpr std::uint32_t kPages = 20'000;
  std::string kids;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    const std::uint32_t page = 4 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back({page,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                       ">> >> /Contents " +
                           std::to_string(page + 1) + " 0 R >>"});
    objects.push_back({page + 1, "<< /Length ? >>\nstream\nBT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) +
                                     " of a long document) Tj ET\nendstream"});
  }
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"});
  write_bytes(folder / "long.pdf", build_pdf(objects));
  write_bytes(folder / "short.pdf", simple_pdf(1));

  DispatchProcess driver;
  // What the process keeps once it has served a document at all.
  json small = driver.ok("open_document", {{"path", (folder / "short.pdf").string()}});
  driver.ok("close_document", {{"handle", handle_of(small)}});
  const std::uint64_t before = private_memory_of(driver.pid());

  json info = driver.ok("open_document", {{"path", (folder / "long.pdf").string()}});
  ASSERT_TRUE(info.is_object());
  for (int page : {0, 5, 9}) {
    info = driver.ok("rotate_pages_cmd", {{"handle", handle_of(info)}, {"pageIndices", {page}}, {"deltaDegrees", 90}});
    ASSERT_TRUE(info.is_object());
  }
  const std::uint64_t open = private_memory_of(driver.pid());
  ASSERT_GT(open, before + 8192) << "the document took less memory than the test looks for";
  driver.ok("close_document", {{"handle", handle_of(info)}});
  const std::uint64_t after = private_memory_of(driver.pid());
  EXPECT_LT(after, before + (open - before) / 3)
      << "before " << before << " KiB, open " << open << " KiB, closed " << after << " KiB";
}

}  // namespace
}  // namespace vellum::testsupport
