#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "session_fixture.hpp"
#include "vellum/session/working_copies.hpp"

namespace vellum::session {
namespace {

using testsupport::TempDir;

using testing::mode_of;

// The pid of a process that has ended and been reaped.
using testing::ended_pid;

TEST(WorkingCopies, Names) {
  EXPECT_EQ(working_copy_name(4242, 0, "/home/u/report.pdf"), "vellumcraft-working-4242-0-report.pdf");
  EXPECT_EQ(working_copy_name(4242, 1, "/home/u/report.pdf"), "vellumcraft-working-4242-1-report.pdf");
  EXPECT_EQ(working_copy_name(1, 2, "/home/u/"), "vellumcraft-working-1-2-document.pdf");
  EXPECT_EQ(working_copy_name(1, 2, "archive.tar.pdf"), "vellumcraft-working-1-2-archive.tar.pdf");
  EXPECT_EQ(working_copy_name(1, 2, fs::path(std::string("bad\xff.pdf"))),
            "vellumcraft-working-1-2-bad\xEF\xBF\xBD.pdf");
  // A long name is cut at a character boundary so the file can still be made.
  std::string long_stem;
  for (int i = 0; i < 100; ++i) long_stem += "\xC3\xA9";  // é, two bytes each
  std::string name = working_copy_name(1, 2, long_stem + ".pdf");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("\xC3\xA9.pdf"));
}

TEST(WorkingCopies, PrivateFolderIsMadeOnceAndRemovedAtTheEnd) {
  TempDir parent;
  fs::path folder;
  {
    WorkingCopies copies(parent.path());
    EXPECT_TRUE(fs::is_empty(parent.path()));  // nothing before the first use
    auto first = copies.next_path("/x/report.pdf");
    auto second = copies.next_path("/x/report.pdf");
    ASSERT_TRUE(first && second);
    folder = first->parent_path();
    EXPECT_EQ(second->parent_path(), folder);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(folder.parent_path(), parent.path());
    EXPECT_TRUE(folder.filename().string().starts_with("vellumcraft-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(mode_of(folder), 0700u);
    ASSERT_TRUE(create_private_file(*first, std::vector<std::uint8_t>{1, 2}));
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(WorkingCopies, SweepRemovesOnlyOwnFoldersOfEndedProcesses) {
  TempDir parent;
  pid_t gone = ended_pid();
  auto named = [&](pid_t pid, const char* suffix) {
    return parent / ("vellumcraft-" + std::to_string(pid) + "-" + suffix);
  };
  fs::create_directories(named(gone, "aB3xYz") / "inner");
  testsupport::write_bytes(named(gone, "aB3xYz") / "inner" / "w.pdf", {1});
  fs::create_directory(named(::getpid(), "live01"));  // this process: alive
  fs::create_directory(parent / "keep-me");
  fs::create_directory(named(gone, "toolong1"));         // not the mkdtemp form
  testsupport::write_bytes(named(gone, "file01"), {1});  // not a folder
  // A link that looks like a stale folder: neither it nor what it points at is touched.
  TempDir elsewhere;
  testsupport::write_bytes(elsewhere / "precious", {7});
  fs::create_directory_symlink(elsewhere.path(), named(gone, "link01"));

  EXPECT_EQ(sweep_stale_working_folders(parent.path()), 1u);
  EXPECT_FALSE(fs::exists(named(gone, "aB3xYz")));
  EXPECT_TRUE(fs::exists(named(::getpid(), "live01")));
  EXPECT_TRUE(fs::exists(parent / "keep-me"));
  EXPECT_TRUE(fs::exists(named(gone, "toolong1")));
  EXPECT_TRUE(fs::exists(named(gone, "file01")));
  EXPECT_TRUE(fs::is_symlink(named(gone, "link01")));
  EXPECT_TRUE(fs::exists(elsewhere / "precious"));
}

TEST(WorkingCopies, KilledSessionIsSweptByTheNext) {
  TempDir parent;
  pid_t child = ::fork();
  if (child == 0) {
    // A session that makes its folder and a working copy, then dies without cleaning up.
    WorkingCopies copies(parent.path());
    auto path = copies.next_path("/x/a.pdf");
    if (!path || !create_private_file(*path, std::vector<std::uint8_t>{1})) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(testing::files_in(parent.path()).size(), 1u);

  SessionState next(std::make_shared<testing::FakeEngine>(), std::make_unique<DiskFileStore>(), parent.path());
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

}  // namespace
}  // namespace vellum::session
