/*
 * Tests the file operations under the session against a real temporary folder. The first group
 * covers working copies, which are replaced whole, readable by the owner only and not reached
 * through links. The second covers the user's own file, where permissions and links are kept
 * instead. The last covers the copy that waits and tries again while another program holds the
 * target; there the copier and the wait are passed in, so the retries run without real delays.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <new>

#include "session_fixture.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/testsupport/bounded.hpp"

namespace vellum::session {
namespace {

using testing::files_in;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

// The two contents differ in length as well as in bytes, so a target that was only partly replaced
// would match neither.
const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};
const std::vector<std::uint8_t> kNew{'n', 'e', 'w', '!'};

using testing::mode_of;

// Root is not held back by permission bits, so a test that needs a refusal cannot run as root. The
// effective user decides that, not the real one.
bool running_as_root() { return ::geteuid() == 0; }

TEST(FileStore, WriteReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  DiskFileStore store;
  write_bytes(dir / "w.pdf", kOld);
  ASSERT_TRUE(store.write_file(dir / "w.pdf", kNew));
  EXPECT_EQ(read_bytes(dir / "w.pdf"), kNew);
  EXPECT_EQ(mode_of(dir / "w.pdf"), 0600u);
  // Comparing the whole listing shows that no temporary file was left beside the target.
  EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{dir / "w.pdf"});
  auto read = store.read_file(dir / "w.pdf");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kNew);
}

TEST(FileStore, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  DiskFileStore store;
  // A folder that is not empty cannot be renamed over.
  fs::create_directories(dir / "target" / "inside");
  auto written = store.write_file(dir / "target", kNew);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, SessionError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
  // The listing leaves out folders, so it is empty although "target" is still there; a temporary
  // file left behind would appear in it.
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(FileStore, ReadAndRemoveOfMissingFiles) {
  TempDir dir;
  DiskFileStore store;
  auto read = store.read_file(dir / "missing.pdf");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "I/O error: No such file or directory (os error 2)");
  store.remove_file(dir / "missing.pdf");  // silent
  write_bytes(dir / "here.pdf", kOld);
  store.remove_file(dir / "here.pdf");
  EXPECT_FALSE(fs::exists(dir / "here.pdf"));
}

TEST(FileStore, ReadDoesNotFollowALinkInPlaceOfAWorkingCopy) {
  TempDir dir;
  // The link's target exists and holds bytes, so the read below is refused because of the link and
  // not because something is missing.
  write_bytes(dir / "secret", kOld);
  fs::create_symlink(dir / "secret", dir / "w.pdf");
  DiskFileStore store;
  EXPECT_FALSE(store.read_file(dir / "w.pdf"));
}

// A file read whole is held once: the read that finds its end needs no larger buffer, so a
// process with room for the file and half of it again reads it.
TEST(FileStore, AFileReadWholeIsHeldOnce) {
  constexpr std::size_t kSize = std::size_t{64} << 20;
  TempDir dir;
  {
    // The inner scope closes the stream, and so flushes the last block, before the file is read.
    std::ofstream out(dir / "large.pdf", std::ios::binary);
    const std::string block(std::size_t{1} << 20, 'x');
    for (std::size_t written = 0; written < kSize; written += block.size()) out << block;
  }
  // The first field of statm is the size of the process's address space in pages; multiplied by
  // the page size it gives the bytes already in use.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  ASSERT_GT(pages, 0u);
  const std::uint64_t in_use = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  DiskFileStore store;
  // Leaves room for 96 MiB on top of what is in use. One 64 MiB buffer fits; a second one beside
  // it, or one grown to 128 MiB, does not.
  const testsupport::LimitedRun run = testsupport::run_with_memory_limit(in_use + kSize + kSize / 2, [&] {
    try {
      // Tries both ways of reading. The first buffer is freed at the end of its pass, so the
      // second read has the same room.
      for (int i = 0; i < 2; ++i) {
        auto bytes = i == 0 ? read_whole_file(dir / "large.pdf") : store.read_file(dir / "large.pdf");
        if (!bytes || bytes->size() != kSize) return 1;
      }
      return 0;
    } catch (const std::bad_alloc&) {
      // A separate code tells running out of memory from a failed or short read, which returns 1.
      return 2;
    }
  });
  if (!run.limited) GTEST_SKIP() << "no address-space limit under the sanitizers";
  EXPECT_TRUE(run.ok()) << run.description();
}

TEST(FileStore, PrivateFilesAreNewAndOwnerOnly) {
  TempDir dir;
  ASSERT_TRUE(create_private_file(dir / "a.pdf", kNew));
  EXPECT_EQ(mode_of(dir / "a.pdf"), 0600u);
  EXPECT_EQ(read_bytes(dir / "a.pdf"), kNew);
  // Neither an existing file nor a planted link is opened.
  EXPECT_FALSE(create_private_file(dir / "a.pdf", kOld));
  EXPECT_EQ(read_bytes(dir / "a.pdf"), kNew);
  // The link points to a name that does not exist, so following it would create that file. Its
  // absence below shows that the link was not followed.
  fs::create_symlink(dir / "elsewhere", dir / "b.pdf");
  EXPECT_FALSE(create_private_file(dir / "b.pdf", kOld));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(UserFile, SaveKeepsPermissionsAndReplacesThroughLinks) {
  TempDir dir;
  write_bytes(dir / "real.pdf", kOld);
  ::chmod((dir / "real.pdf").c_str(), 0640);
  // The link is relative, so it has to be resolved against its own folder and not the current
  // directory.
  fs::create_symlink("real.pdf", dir / "link.pdf");
  ASSERT_TRUE(replace_user_file(dir / "link.pdf", kNew));
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(read_bytes(dir / "real.pdf"), kNew);
  // The mode the user's file had is kept, unlike a working copy, which ends up as 0600.
  EXPECT_EQ(mode_of(dir / "real.pdf"), 0640u);
  EXPECT_EQ(files_in(dir.path()).size(), 2u);  // no temporary file left
}

TEST(UserFile, NewFileAndMissingFolder) {
  TempDir dir;
  ASSERT_TRUE(replace_user_file(dir / "new.pdf", kNew));
  EXPECT_EQ(read_bytes(dir / "new.pdf"), kNew);
  // The folder is not created on the way; the system's error comes back as it is.
  auto missing = replace_user_file(dir / "nowhere" / "x.pdf", kNew);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// The folder's mode 0500 allows entering and listing but not creating, so no temporary file can be
// put beside the target. The file itself is still writable, and its contents are replaced
// directly.
TEST(UserFile, FolderWithoutRightToCreateIsWrittenInPlace) {
  if (running_as_root()) GTEST_SKIP() << "root may create files anywhere";
  TempDir dir;
  fs::create_directory(dir / "locked");
  write_bytes(dir / "locked" / "f.pdf", kOld);
  ::chmod((dir / "locked").c_str(), 0500);
  // The result is checked after the folder's rights are restored. A failed ASSERT before that
  // would leave the folder locked and its file impossible to remove.
  auto written = replace_user_file(dir / "locked" / "f.pdf", kNew);
  ::chmod((dir / "locked").c_str(), 0700);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(read_bytes(dir / "locked" / "f.pdf"), kNew);
}

TEST(CopyWithRetry, SharingViolationsAreRetriedAfterTheFixedWaits) {
  TempDir dir;
  int attempts = 0;
  std::vector<std::chrono::milliseconds> waits;
  // The flag set to true marks the failure as a sharing violation, and that is what makes the copy
  // try again.
  auto always_held = [&](const fs::path&, const fs::path&) -> std::expected<void, CopyFailure> {
    ++attempts;
    return std::unexpected(CopyFailure{std::error_code(32, std::system_category()), true});
  };
  // Notes the waits instead of sleeping; the full series would take 1.4 seconds.
  auto record = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
  auto copied = copy_file_with_retry(dir / "w.pdf", dir / "sub" / "Report 1.pdf", always_held, record);
  ASSERT_FALSE(copied);
  // Four waits lie between five attempts, and there is none after the last.
  EXPECT_EQ(attempts, 5);
  using std::chrono::milliseconds;
  EXPECT_EQ(waits,
            (std::vector<milliseconds>{milliseconds(50), milliseconds(150), milliseconds(400), milliseconds(800)}));
  // The message names the file the user is saving to, without its folder and without the working
  // copy.
  EXPECT_EQ(copied.error().message(),
            "I/O error: Couldn't save — \"Report 1.pdf\" is still open in another program (or was just grabbed by "
            "antivirus/cloud sync). Close any other program that has this file open, then try Save again.");

  // Both closures refer to these variables, so they must be reset before the second run.
  attempts = 0;
  waits.clear();
  auto free_on_third = [&](const fs::path&, const fs::path&) -> std::expected<void, CopyFailure> {
    if (++attempts < 3) return std::unexpected(CopyFailure{std::error_code(32, std::system_category()), true});
    return {};
  };
  EXPECT_TRUE(copy_file_with_retry(dir / "w.pdf", dir / "t.pdf", free_on_third, record));
  EXPECT_EQ(attempts, 3);
  // Success on the third attempt ends the loop, so the waits of 400 and 800 milliseconds are not
  // reached.
  EXPECT_EQ(waits.size(), 2u);
}

TEST(CopyWithRetry, OtherFailuresAnswerAtOnce) {
  TempDir dir;
  int attempts = 0;
  auto broken_pipe = [&](const fs::path&, const fs::path&) -> std::expected<void, CopyFailure> {
    ++attempts;
    // errno 32 is EPIPE on Linux, and the disk copier never calls it a sharing violation.
    std::error_code error(EPIPE, std::system_category());
    // The number is 32, as in the test above, but here is_sharing_violation sets the flag and the
    // copy gives up at once.
    return std::unexpected(CopyFailure{error, is_sharing_violation(error)});
  };
  // The wait callback fails the test if it is called at all.
  auto copied = copy_file_with_retry(dir / "w.pdf", dir / "t.pdf", broken_pipe, [](auto) { FAIL(); });
  ASSERT_FALSE(copied);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(copied.error().message(), "I/O error: Broken pipe (os error 32)");

  write_bytes(dir / "w.pdf", kNew);
  // Uses the real copier and wait. The source exists by now, so the missing file or directory is
  // the target's folder.
  auto missing = copy_file_with_retry(dir / "w.pdf", dir / "no" / "t.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory (os error 2)");
  ASSERT_TRUE(copy_file_with_retry(dir / "w.pdf", dir / "t.pdf"));
  EXPECT_EQ(read_bytes(dir / "t.pdf"), kNew);
}

}  // namespace
}  // namespace vellum::session
