// New user's files (split parts, exports beside a file of their name, a flow's outputs): each
// appears under its name only whole, by every way the file systems allow, and a name taken
// meanwhile is never replaced.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "session_fixture.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::session {
namespace {

using testing::files_in;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

// Bytes that span several write chunks, so a torn file would be seen between them.
Bytes new_file_bytes(std::size_t length) {
  Bytes bytes(length);
  std::uint32_t x = 7;
  for (auto& byte : bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

// The way a file system lets a new file be made: the errors a step meets the first times it is
// taken (a Create, a Rename: the link or rename that names the file), nothing after.
struct Way {
  const char* name;
  std::vector<std::errc> creates;
  std::vector<std::errc> renames;
  bool named_while_written = false;  // only where neither links nor no-replace renames exist
};

const Way kWays[] = {
    {"unnamed file linked", {}, {}},
    {"unnamed file without /proc to link it", {}, {std::errc::no_such_file_or_directory}},
    {"temporary sibling linked", {std::errc::operation_not_supported}, {}},
    {"temporary sibling renamed without replacing",
     {std::errc::operation_not_supported},
     {std::errc::operation_not_permitted}},
    {"written under its name",
     {std::errc::operation_not_supported},
     {std::errc::operation_not_permitted, std::errc::invalid_argument},
     true},
};

// Gives each step its way's error, and calls watch before each step.
struct WayFaults {
  const Way& way;
  std::function<void(WriteStep)> watch;
  std::size_t creates = 0;
  std::size_t renames = 0;
  std::error_code operator()(WriteStep step) {
    if (watch) watch(step);
    if (step == WriteStep::Create && creates < way.creates.size()) return std::make_error_code(way.creates[creates++]);
    if (step == WriteStep::Rename && renames < way.renames.size()) return std::make_error_code(way.renames[renames++]);
    return {};
  }
};

WriteFaults faults_of(WayFaults& faults) {
  return [&faults](WriteStep step) { return faults(step); };
}

TEST(NewFiles, AppearUnderTheirNamesOnlyWhole) {
  const Bytes bytes = new_file_bytes(2'500'000);
  for (const Way& way : kWays) {
    TempDir dir;
    const fs::path keep = dir / "keep";
    fs::create_directory(keep);
    const fs::path target = dir / "out" / "part.pdf";
    fs::create_directory(target.parent_path());
    int steps = 0;
    int seen_early = 0;
    WayFaults faults{way, [&](WriteStep) {
                       ++steps;
                       seen_early += fs::exists(fs::symlink_status(target));
                     }};
    auto created = create_new_user_file(target, bytes, faults_of(faults), keep);
    ASSERT_TRUE(created) << way.name << ": " << created.error().message();
    EXPECT_TRUE(read_bytes(target) == bytes) << way.name;
    EXPECT_GT(steps, 3) << way.name;
    if (!way.named_while_written) {
      EXPECT_EQ(seen_early, 0) << way.name << ": the name held a part of the file";
    }
    // Nothing else is left: no temporary sibling, no note in the private folder.
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{target}) << way.name;
    // As a plain create makes it: the umask's bits off 0666.
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << way.name;
  }
}

TEST(NewFiles, ANameTakenMeanwhileIsNeverReplaced) {
  for (const Way& way : kWays) {
    if (way.named_while_written) continue;  // an exclusive create never replaces either
    TempDir dir;
    write_bytes(dir / "Notes.md", {1});
    // Another program makes "Notes 2.md" after the look for a free name, before the file is named.
    bool made = false;
    WayFaults faults{way, [&](WriteStep step) {
                       if (step == WriteStep::Rename && !made) {
                         write_bytes(dir / "Notes 2.md", {2});
                         made = true;
                       }
                     }};
    DiskFileStore store(faults_of(faults));
    auto created = store.create_user_file(dir.path(), "Notes.md", Bytes{3, 3}, {});
    ASSERT_TRUE(created) << way.name << ": " << created.error().message();
    EXPECT_EQ(*created, dir / "Notes 3.md") << way.name;
    EXPECT_EQ(read_bytes(dir / "Notes.md"), Bytes{1}) << way.name;
    EXPECT_EQ(read_bytes(dir / "Notes 2.md"), Bytes{2}) << way.name;
    EXPECT_EQ(read_bytes(dir / "Notes 3.md"), (Bytes{3, 3})) << way.name;
    EXPECT_EQ(files_in(dir.path()).size(), 3u) << way.name;

    // Taken by a link to nothing, or by a folder: never followed, never replaced.
    fs::create_symlink(dir / "nowhere", dir / "Notes 4.md");
    fs::create_directory(dir / "Notes 5.md");
    auto next = store.create_user_file(dir.path(), "Notes.md", Bytes{6}, {});
    ASSERT_TRUE(next) << way.name;
    EXPECT_EQ(*next, dir / "Notes 6.md") << way.name;
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << way.name;
  }
}

TEST(NewFiles, AFailureLeavesNothingUnderAnyName) {
  const Bytes bytes = new_file_bytes(2'500'000);
  for (const Way& way : kWays) {
    bool written = false;
    for (int fail_at = 0; fail_at < 64 && !written; ++fail_at) {
      TempDir dir;
      const fs::path keep = dir / "keep";
      fs::create_directory(keep);
      int step = 0;
      WayFaults ways{way, {}};
      auto created = create_new_user_file(
          dir / "p.pdf", bytes,
          [&](WriteStep at) {
            if (step++ == fail_at) return std::make_error_code(std::errc::no_space_on_device);
            return ways(at);
          },
          keep);
      written = created.has_value();
      if (written) {
        EXPECT_GT(fail_at, 2) << way.name;
        continue;
      }
      EXPECT_TRUE(files_in(dir.path()).empty()) << way.name << ", step " << fail_at;
    }
    EXPECT_TRUE(written) << way.name << ": never written whole";
  }
}

}  // namespace
}  // namespace vellum::session
