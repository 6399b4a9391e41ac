/*
 * Runs install_package on archives from write_package and judges it by the application folder left
 * behind. The refusal and rollback tests take a snapshot before and after and expect them to be
 * equal, while the good package is checked file by file, down to permissions and leftovers. The
 * last test covers DownloadFile, whose private folder exists as long as the object that owns it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "update_fixtures.hpp"
#include "updater/download_file.hpp"
#include "updater/install.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::shell::updater {
namespace {

namespace ts = vellum::testsupport;
using namespace updater::testing;
using Type = PackageEntry::Type;

// An installed application folder: the program, Pdfium, and a file of the user's own.
void fill_app_folder(const std::filesystem::path& app) {
  std::filesystem::create_directories(app);
  std::ofstream(app / "vellumcraft") << "old program";
  // Executable like a real program; snapshot records the mode, so losing it in a rollback would
  // show.
  std::filesystem::permissions(app / "vellumcraft", std::filesystem::perms(0755));
  std::ofstream(app / "libpdfium.so") << "old pdfium";
  std::ofstream(app / "notes.txt") << "kept";
}

// The descriptor is opened and closed here around the call, so install_package only borrows it and
// the archive's path never reaches it.
std::expected<void, UpdateError> install_archive(const std::filesystem::path& archive, const std::filesystem::path& app,
                                                 const InstallOptions& options = {}) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  auto result = install_package(fd, app, options);
  ::close(fd);
  return result;
}

// The 0755 matters: the refusal table repeats this program with 0644 and expects it to be turned
// down.
const PackageEntry kProgram{Type::File, "vellumcraft", "new program", 0755};
const PackageEntry kPdfium{Type::File, "libpdfium.so", "new pdfium", 0644};

TEST(UpdaterInstall, RefusedPackagesLeaveTheFolderAsItWas) {
  struct Case {
    const char* name;
    std::vector<PackageEntry> entries;
    const char* why;
  };
  // The first six put a bad entry after a good program, so the refusal has to come from that
  // entry, and a program already read must not reach the folder. The last three lack a usable
  // program instead.
  const Case cases[] = {
      {"a name with ..", {kProgram, {Type::File, "../x", "escaped"}}, "leaves its folder"},
      {"a deeper name with ..", {kProgram, {Type::File, "lib/../../x", "escaped"}}, "leaves its folder"},
      {"an absolute name", {kProgram, {Type::File, "/tmp/vellumcraft-absolute", "escaped"}}, "absolute name"},
      {"a symlink", {kProgram, {Type::Symlink, "libpdfium.so", "/etc/passwd"}}, "a link or a special file"},
      {"a hard link", {kProgram, {Type::Hardlink, "copy", "vellumcraft"}}, "a link or a special file"},
      {"a device", {kProgram, {Type::CharDevice, "null"}}, "a link or a special file"},
      {"no executable", {kPdfium}, "no executable vellumcraft"},
      {"a program that cannot run",
       {{Type::File, "vellumcraft", "new program", 0644}, kPdfium},
       "no executable vellumcraft"},
      {"the program as a folder", {{Type::Folder, "vellumcraft", "", 0755}, kPdfium}, "no executable vellumcraft"},
  };
  for (const auto& c : cases) {
    ts::TempDir dir;
    // The application sits one level below the temporary folder, so an entry ../x that escaped it
    // would land in dir, where the check at the end of the loop looks.
    const auto app = dir / "app";
    fill_app_folder(app);
    const auto before = snapshot(app);
    write_package(dir / "package.tar.gz", c.entries);
    const auto result = install_archive(dir / "package.tar.gz", app);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, UpdateError::Kind::Install) << c.name;
    // All cases share one error kind, so a fragment of the message tells whether the package was
    // refused for the intended reason.
    EXPECT_NE(result.error().message().find(c.why), std::string::npos) << c.name << ": " << result.error().message();
    // Equal maps mean that no entry was added, removed or changed in type, mode or content.
    EXPECT_EQ(snapshot(app), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists("/tmp/vellumcraft-absolute")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "x")) << c.name;
  }
}

TEST(UpdaterInstall, NotAnArchiveIsRefused) {
  ts::TempDir dir;
  const auto app = dir / "app";
  fill_app_folder(app);
  const auto before = snapshot(app);
  // A run of 4096 equal bytes is neither gzip nor tar, so the archive fails at its very start
  // rather than at one of its entries.
  ts::write_bytes(dir / "package.tar.gz", std::vector<std::uint8_t>(4096, 'x'));
  const auto result = install_archive(dir / "package.tar.gz", app);
  ASSERT_FALSE(result);
  EXPECT_EQ(snapshot(app), before);
}

TEST(UpdaterInstall, AGoodPackageReplacesTheFiles) {
  ts::TempDir dir;
  const auto app = dir / "app";
  fill_app_folder(app);
  // Names come with and without a leading ./, and the bare ./ entry is the package's own root.
  // Mode 04644 is 0644 plus the set-user-id bit, which is looked for below.
  write_package(dir / "package.tar.gz", {{Type::Folder, "./", "", 0755},
                                         {Type::File, "./vellumcraft", "new program", 0755},
                                         kPdfium,
                                         {Type::Folder, "share", "", 0755},
                                         {Type::File, "share/readme", "hello", 04644}});
  const auto result = install_archive(dir / "package.tar.gz", app);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(ts::read_text(app / "vellumcraft"), "new program");
  EXPECT_EQ(ts::read_text(app / "libpdfium.so"), "new pdfium");
  EXPECT_EQ(ts::read_text(app / "share" / "readme"), "hello");
  // The package has no such file, so the install must leave the user's copy alone.
  EXPECT_EQ(ts::read_text(app / "notes.txt"), "kept");
  const auto perms = std::filesystem::status(app / "vellumcraft").permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  // No set-id bit comes from a package.
  EXPECT_EQ(std::filesystem::status(app / "share" / "readme").permissions() & std::filesystem::perms::set_uid,
            std::filesystem::perms::none);
  // Nothing of the staging is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(app)) names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they meet the expected
  // list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"libpdfium.so", "notes.txt", "share", "vellumcraft"}));
}

TEST(UpdaterInstall, AFailureHalfwayPutsTheOldFilesBack) {
  ts::TempDir dir;
  const auto app = dir / "app";
  fill_app_folder(app);
  const auto before = snapshot(app);
  write_package(dir / "package.tar.gz", {kPdfium, kProgram});
  // libpdfium.so moves in first (names in order); the program's move then fails.
  InstallOptions options;
  // The hook answers false for the program alone, which counts as a failed move. By then
  // libpdfium.so is already the new one, so the old one must return for the snapshots to match.
  options.before_move = [](std::string_view name) { return name != "vellumcraft"; };
  const auto result = install_archive(dir / "package.tar.gz", app, options);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("vellumcraft"), std::string::npos) << result.error().message();
  EXPECT_EQ(snapshot(app), before);
}

TEST(UpdaterInstall, AFolderTheUserCannotWriteIsAClearError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  ts::TempDir dir;
  const auto app = dir / "app";
  fill_app_folder(app);
  write_package(dir / "package.tar.gz", {kProgram, kPdfium});
  // Without write permission on the folder no entry can be created or renamed in it, even though
  // its files can still be read.
  std::filesystem::permissions(app, std::filesystem::perms(0555));
  const auto result = install_archive(dir / "package.tar.gz", app);
  // Given back before the assertions: ASSERT_FALSE returns at once when it fails, and the
  // temporary folder could then not be emptied.
  std::filesystem::permissions(app, std::filesystem::perms(0755));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateError::Kind::NotWritable);
  EXPECT_NE(result.error().message().find("cannot be written by this user"), std::string::npos);
}

TEST(UpdaterDownloadFile, IsPrivateAndGoesWithItsObject) {
  ts::TempDir dir;
  std::filesystem::path folder;
  {
    auto file = DownloadFile::create(dir.path());
    ASSERT_TRUE(file) << file.error().message();
    // Kept in a variable outside the block, because the object is gone by the time the folder is
    // looked for again.
    folder = (*file)->path().parent_path();
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_TRUE(folder.filename().string().starts_with("vellumcraft-update-"));
    // Compared for equality rather than through a mask, so a single group or other bit on the
    // folder or the file fails the test.
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms(0700));
    EXPECT_EQ(std::filesystem::status((*file)->path()).permissions(), std::filesystem::perms(0600));
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE((*file)->append(bytes));
    ASSERT_TRUE((*file)->finish());
    EXPECT_EQ((*file)->size(), 3u);
    EXPECT_EQ(ts::read_bytes((*file)->path()), bytes);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace vellum::shell::updater
