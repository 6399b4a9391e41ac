// The user's file under failures: every step of a save made to fail, or to stop dead as a
// crash would, must leave the old bytes or the new bytes whole, and only the new bytes may be
// answered as saved. Plus the names and bounds of the files the store makes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "session_fixture.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::session {
namespace {

using testing::ended_pid;
using testing::files_in;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

// Distinct bytes of a length, so a torn mix of two contents never equals either.
Bytes pattern(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Counts the steps of a save and fails the one numbered fail_at (0 = the first): with
// ENOSPC, from that step on when persistent, or by throwing, which ends the save where it
// stands, as a crash does. refuse_temp makes the first create (the temporary file beside the
// target) fail as a folder without write permission does, so the save goes in place.
struct Injector {
  bool refuse_temp = false;
  int fail_at = -1;
  bool persistent = false;
  bool crash = false;
  int steps = 0;
  int creates = 0;

  struct Crash {};

  std::error_code operator()(WriteStep step) {
    if (step == WriteStep::Create && refuse_temp && creates++ == 0)
      return std::make_error_code(std::errc::permission_denied);
    const int n = steps++;
    if (fail_at < 0 || n < fail_at || (n > fail_at && !persistent)) return {};
    if (crash) throw Crash{};
    return std::make_error_code(std::errc::no_space_on_device);
  }
  WriteFaults faults() {
    return [this](WriteStep step) { return (*this)(step); };
  }
};

struct SaveCase {
  const char* name;
  bool in_place;
  Bytes old_bytes;
  Bytes new_bytes;
};

std::vector<SaveCase> save_cases() {
  // Over 1 MiB, so the new bytes go in several writes and a failure can fall between them.
  const Bytes old_bytes = pattern(2'600'000, 1);
  std::vector<SaveCase> cases;
  for (bool in_place : {false, true}) {
    cases.push_back({"incremental", in_place, old_bytes, concat(old_bytes, pattern(1'300'000, 2))});
    cases.push_back({"longer rewrite", in_place, old_bytes, pattern(3'100'000, 3)});
    cases.push_back({"shorter rewrite", in_place, old_bytes, pattern(1'500'000, 4)});
  }
  return cases;
}

std::string label(const SaveCase& c, int step) {
  return std::string(c.name) + (c.in_place ? " in place" : " beside") + ", step " + std::to_string(step);
}

struct SaveRun {
  TempDir dir;
  fs::path file = dir / "f.pdf";
  fs::path keep = dir / "keep";
  explicit SaveRun(const Bytes& old_bytes) {
    write_bytes(file, old_bytes);
    fs::create_directory(keep);
  }
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    for (const auto& path : files_in(dir.path()))
      if (path != file) found.push_back(path);
    return found;
  }
};

int steps_of_a_clean_save(const SaveCase& c) {
  SaveRun run(c.old_bytes);
  Injector count{c.in_place};
  auto saved = replace_user_file(run.file, c.new_bytes, run.keep, count.faults());
  EXPECT_TRUE(saved) << c.name << ": " << saved.error().message();
  EXPECT_EQ(read_bytes(run.file), c.new_bytes) << c.name;
  EXPECT_TRUE(run.leftovers().empty()) << c.name;
  return count.steps;
}

TEST(UserFileFaults, AFailureAtAnyStepLeavesTheOldBytesWhole) {
  for (const SaveCase& c : save_cases()) {
    const int steps = steps_of_a_clean_save(c);
    ASSERT_GT(steps, 3) << c.name;
    for (int k = 0; k < steps; ++k) {
      SaveRun run(c.old_bytes);
      Injector fail{c.in_place, k};
      auto saved = replace_user_file(run.file, c.new_bytes, run.keep, fail.faults());
      ASSERT_FALSE(saved) << label(c, k);
      EXPECT_EQ(saved.error(), std::errc::no_space_on_device) << label(c, k);
      EXPECT_TRUE(read_bytes(run.file) == c.old_bytes) << label(c, k);
      EXPECT_TRUE(run.leftovers().empty()) << label(c, k);
    }
  }
}

TEST(UserFileFaults, WhenNothingCanBeWrittenBackTheSaveIsAFailureAndALaterStartMendsTheFile) {
  for (const SaveCase& c : save_cases()) {
    const int steps = steps_of_a_clean_save(c);
    for (int k = 0; k < steps; ++k) {
      SaveRun run(c.old_bytes);
      Injector fail{c.in_place, k, true};
      auto saved = replace_user_file(run.file, c.new_bytes, run.keep, fail.faults());
      ASSERT_FALSE(saved) << label(c, k);
      // What a later start does with the private folder that holds the save's record. A file
      // whose new bytes all landed before the failure keeps them: they are what was wanted.
      EXPECT_TRUE(recover_interrupted_saves(run.keep)) << label(c, k);
      const Bytes now = read_bytes(run.file);
      EXPECT_TRUE(now == c.old_bytes || now == c.new_bytes) << label(c, k);
      EXPECT_TRUE(fs::is_empty(run.keep)) << label(c, k);
    }
  }
}

TEST(UserFileFaults, ASaveStoppedAtAnyStepIsOldOrNewOnceRecovered) {
  for (const SaveCase& c : save_cases()) {
    const int steps = steps_of_a_clean_save(c);
    for (int k = 0; k < steps; ++k) {
      SaveRun run(c.old_bytes);
      Injector crash{c.in_place, k, false, true};
      EXPECT_THROW(replace_user_file(run.file, c.new_bytes, run.keep, crash.faults()), Injector::Crash) << label(c, k);
      ASSERT_TRUE(recover_interrupted_saves(run.keep)) << label(c, k);
      const Bytes now = read_bytes(run.file);
      EXPECT_TRUE(now == c.old_bytes || now == c.new_bytes) << label(c, k);
      EXPECT_TRUE(fs::is_empty(run.keep)) << label(c, k);
      // A temporary file left beside the target names this process, whose later saves leave it
      // alone while it lives.
      for (const auto& left : run.leftovers()) {
        if (left.parent_path() == run.keep) continue;
        EXPECT_TRUE(left.filename().string().starts_with("f.pdf.vellumcraft-tmp-" + std::to_string(::getpid()) + "-"))
            << left;
      }
    }
  }
}

TEST(UserFileFaults, NewFilesAndWorkingCopiesLeaveNothingHalfWritten) {
  const Bytes bytes = pattern(2'500'000, 5);
  for (int k = 0;; ++k) {
    TempDir dir;
    write_bytes(dir / "w.pdf", pattern(10, 6));
    Injector fail{false, k};
    DiskFileStore store(fail.faults());
    auto part = store.create_user_file(dir.path(), "part.pdf", bytes, {});
    auto working = store.write_file(dir / "w.pdf", bytes);
    if (part && working) {
      EXPECT_GT(k, 4);
      break;
    }
    // Exactly one of them met the failure; it left nothing, the other wrote its file whole.
    EXPECT_NE(part.has_value(), working.has_value()) << k;
    EXPECT_EQ(fs::exists(dir / "part.pdf"), part.has_value()) << k;
    if (part) {
      EXPECT_TRUE(read_bytes(dir / "part.pdf") == bytes) << k;
    }
    EXPECT_TRUE(read_bytes(dir / "w.pdf") == (working ? bytes : pattern(10, 6))) << k;
    EXPECT_EQ(files_in(dir.path()).size(), part ? 2u : 1u) << k;
  }
}

// What another program may do to the file after a write was stopped and before the next start:
// rewrite it in place, add to it, replace it by a rename, remove it.
struct Meddling {
  const char* name;
  std::function<void(const fs::path&)> act;
  std::optional<Bytes> leaves;  // nothing: the file is gone
};

std::vector<Meddling> meddlings() {
  const Bytes other = pattern(2'000'000, 9);
  auto rewrite_in_place = [other](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
    ::close(fd);
  };
  auto add = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%%EOF\n", 6), 6);
    ::close(fd);
  };
  auto replace = [other](const fs::path& file) {
    write_bytes(file.string() + ".new", other);
    fs::rename(file.string() + ".new", file);
  };
  return {{"rewritten in place", rewrite_in_place, other},
          {"added to", add, std::nullopt},
          {"replaced", replace, other},
          {"removed", [](const fs::path& file) { fs::remove(file); }, std::nullopt}};
}

// The records in a folder, by name, with their bytes.
std::map<std::string, Bytes> records_in(const fs::path& folder) {
  std::map<std::string, Bytes> records;
  for (const auto& entry : fs::directory_iterator(folder))
    records[entry.path().filename().native()] = read_bytes(entry.path());
  return records;
}

TEST(UserFileFaults, TheSweepLeavesWhatAnotherProgramWroteSinceAndSetsTheRecordAside) {
  int set_aside = 0;
  for (const SaveCase& c : save_cases()) {
    if (!c.in_place) continue;
    const int steps = steps_of_a_clean_save(c);
    for (const Meddling& meddling : meddlings()) {
      for (int k = 0; k < steps; ++k) {
        SaveRun run(c.old_bytes);
        Injector crash{true, k, false, true};
        EXPECT_THROW(replace_user_file(run.file, c.new_bytes, run.keep, crash.faults()), Injector::Crash)
            << label(c, k);
        const Bytes torn = read_bytes(run.file);
        const auto records = records_in(run.keep);
        meddling.act(run.file);
        const Bytes expected = meddling.leaves ? *meddling.leaves : concat(torn, text_bytes("%%EOF\n"));
        const bool removed = std::string(meddling.name) == "removed";

        ASSERT_TRUE(recover_interrupted_saves(run.keep)) << label(c, k) << ", " << meddling.name;
        EXPECT_EQ(fs::exists(run.file), !removed) << label(c, k) << ", " << meddling.name;
        if (!removed) {
          EXPECT_TRUE(read_bytes(run.file) == expected) << label(c, k) << ", " << meddling.name;
        }
        EXPECT_TRUE(fs::is_empty(run.keep)) << label(c, k) << ", " << meddling.name;
        // Every whole record is where it was set aside, as it was.
        const fs::path aside = run.dir / "vellumcraft-set-aside";
        for (const auto& [name, bytes] : records) {
          const fs::path kept = aside / ("keep-" + name);
          if (!fs::exists(kept)) continue;
          EXPECT_TRUE(read_bytes(kept) == bytes) << label(c, k) << ", " << meddling.name << ": " << name;
          ++set_aside;
        }
      }
    }
  }
  EXPECT_GT(set_aside, 0);
}

TEST(UserFileFaults, ARecordOfTheFirstFormIsSetAsideUnapplied) {
  SaveRun run(pattern(5000, 1));
  const std::string path = fs::canonical(run.file).native();
  std::string record = "vellumcraft-in-place 1\npath " + std::to_string(path.size()) + "\n" + path +
                       "\nfile 1 2\nold 10 3\nnew 20 4\nkind rewrite\ndata\n0123456789";
  write_bytes(run.keep / "in-place-save-0.record", text_bytes(record));
  ASSERT_TRUE(recover_interrupted_saves(run.keep));
  EXPECT_EQ(read_bytes(run.file), pattern(5000, 1));
  EXPECT_TRUE(fs::is_empty(run.keep));
  EXPECT_EQ(read_bytes(run.dir / "vellumcraft-set-aside" / "keep-in-place-save-0.record"), text_bytes(record));
}

TEST(UserFileFaults, AFileThatCannotBeRenamedOverIsWrittenInPlace) {
  for (const SaveCase& c : save_cases()) {
    if (c.in_place) continue;
    for (std::errc refusal : {std::errc::device_or_resource_busy, std::errc::cross_device_link}) {
      SaveRun run(c.old_bytes);
      WriteFaults faults = [refusal](WriteStep step) {
        return step == WriteStep::Rename ? std::make_error_code(refusal) : std::error_code();
      };
      auto saved = replace_user_file(run.file, c.new_bytes, run.keep, faults);
      ASSERT_TRUE(saved) << c.name << ": " << saved.error().message();
      EXPECT_TRUE(read_bytes(run.file) == c.new_bytes) << c.name;
      EXPECT_TRUE(run.leftovers().empty()) << c.name;
    }
  }
}

TEST(UserFile, ASaveRemovesOnlyItsFilesStaleTemporarySiblings) {
  TempDir dir;
  write_bytes(dir / "f.pdf", {1});
  const std::string gone = std::to_string(ended_pid());
  const std::string me = std::to_string(::getpid());
  auto sibling = [&](const std::string& suffix) { return dir / ("f.pdf.vellumcraft-tmp-" + suffix); };
  write_bytes(sibling(gone + "-3"), {2});  // stale: removed
  const std::vector<fs::path> kept{
      sibling(me + "-3"),                              // a save of this process, still running
      dir / ("g.pdf.vellumcraft-tmp-" + gone + "-1"),  // another file's
      sibling(gone + "-x"),                            // not the name form
      sibling("7"),                                    // no pid in the name
      sibling(gone + "-4"),                            // a link, made below
  };
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) write_bytes(kept[i], {3});
  TempDir elsewhere;
  write_bytes(elsewhere / "precious", {7});
  fs::create_symlink(elsewhere / "precious", kept.back());
  fs::create_directory(sibling(gone + "-5"));  // a folder

  ASSERT_TRUE(replace_user_file(dir / "f.pdf", Bytes{9}));
  EXPECT_FALSE(fs::exists(sibling(gone + "-3")));
  for (const auto& path : kept) EXPECT_TRUE(fs::is_symlink(path) || fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(sibling(gone + "-5")));
  EXPECT_EQ(read_bytes(elsewhere / "precious"), Bytes{7});
  EXPECT_EQ(read_bytes(dir / "f.pdf"), Bytes{9});

  if (::geteuid() == 0) {
    // Another user's file is never touched.
    write_bytes(sibling(gone + "-6"), {4});
    ASSERT_EQ(::chown(sibling(gone + "-6").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(replace_user_file(dir / "f.pdf", Bytes{8}));
    EXPECT_TRUE(fs::exists(sibling(gone + "-6")));
  }
}

// A save through a temporary sibling killed before its rename: the next start's sweep removes
// the sibling the ended process left, and nothing else.
TEST(UserFile, TheSweepRemovesTheStaleTemporarySiblingsOfTheFilesItsRecordsName) {
  const Bytes old_bytes = pattern(3000, 1);
  const Bytes new_bytes = pattern(2'300'000, 2);
  SaveRun run(old_bytes);
  // The steps: the temporary file's create, its writes, its sync, the rename.
  Injector crash{false, 4, false, true};
  EXPECT_THROW(replace_user_file(run.file, new_bytes, run.keep, crash.faults()), Injector::Crash);
  std::vector<fs::path> left = run.leftovers();
  ASSERT_EQ(left.size(), 2u);  // the temporary file and the note in the private folder
  const fs::path temp = left[0].parent_path() == run.keep ? left[1] : left[0];
  EXPECT_TRUE(read_bytes(temp) == new_bytes);
  // As a killed process leaves it: its name carries a pid that has ended.
  const std::string gone = std::to_string(ended_pid());
  const fs::path stale = run.dir / ("f.pdf.vellumcraft-tmp-" + gone + "-0");
  fs::rename(temp, stale);
  const std::vector<fs::path> kept{
      run.dir / ("f.pdf.vellumcraft-tmp-" + std::to_string(::getpid()) + "-9"),  // this live process's
      run.dir / ("g.pdf.vellumcraft-tmp-" + gone + "-1"),                        // a file no record names
  };
  for (const auto& path : kept) write_bytes(path, {3});

  ASSERT_TRUE(recover_interrupted_saves(run.keep));
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(read_bytes(run.file), old_bytes);
  EXPECT_TRUE(fs::is_empty(run.keep));
  EXPECT_FALSE(fs::exists(run.dir / "vellumcraft-set-aside"));
}

TEST(UserFile, ReadsAreBoundedToRegularFilesOfAtMostTheLimit) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A sparse file one byte over the limit costs no disk space.
  {
    write_bytes(dir / "huge.pdf", {});
    std::error_code error;
    fs::resize_file(dir / "huge.pdf", kMaxDocumentBytes + 1, error);
    ASSERT_FALSE(error) << error.message();
  }
  write_bytes(dir / "limit.pdf", {});
  fs::resize_file(dir / "limit.pdf", 1 << 20);
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "I/O error: not a regular file (a device, a pipe or a socket cannot be a document)"},
      {"/dev/urandom", "I/O error: not a regular file (a device, a pipe or a socket cannot be a document)"},
      {dir / "pipe", "I/O error: not a regular file (a device, a pipe or a socket cannot be a document)"},
      {dir / "huge.pdf", "I/O error: the file is larger than 2 GiB, the most a document may be"},
      {dir.path(), "I/O error: Is a directory (os error 21)"},
      {fs::path(std::string("/tmp\0/x.pdf", 11)), "I/O error: a path cannot contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto read = read_whole_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message(), c.message) << c.path;
  }
  auto fine = read_whole_file(dir / "limit.pdf");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), std::size_t{1} << 20);
}

TEST(UserFile, NewFileNamesAreBoundedAndNeverCutShort) {
  TempDir dir;
  DiskFileStore store;
  auto first = store.create_user_file(dir.path(), "a (part 1).pdf", Bytes{1}, {});
  auto second = store.create_user_file(dir.path(), "a (part 1).pdf", Bytes{2}, {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "a (part 1).pdf");
  EXPECT_EQ(*second, dir / "a (part 1) 2.pdf");
  for (int n = 3; n <= kMaxFreeNameTries; ++n) write_bytes(dir / ("a (part 1) " + std::to_string(n) + ".pdf"), {});
  auto none = store.create_user_file(dir.path(), "a (part 1).pdf", Bytes{3}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "I/O error: no free file name: 1000 names in a row are taken");

  // A NUL would cut the name short where the system reads it.
  const fs::path cut(dir.path().string() + std::string("/x\0y", 4));
  auto part = store.create_user_file(cut, "p.pdf", Bytes{1}, {});
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error().message(), "I/O error: a path cannot contain a NUL character");
  auto saved = replace_user_file(cut, Bytes{1});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "a path cannot contain a NUL character");
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_EQ(files_in(dir.path()).size(), static_cast<std::size_t>(kMaxFreeNameTries));
}

}  // namespace
}  // namespace vellum::session
