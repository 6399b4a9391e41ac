// A save killed at random points: a child process writes a corpus file's new bytes onto the
// user's file and is killed with SIGKILL after a random delay; after the next start's sweep the
// file holds the old bytes or the new bytes, both of which pass the qpdf rule. Once in a folder
// that takes the temporary file beside the target, once in one that refuses new files (the save
// then goes in place), each with an incremental update and with a full rewrite.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/testsupport/testsupport.hpp"

extern char** environ;

namespace vellum::session {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

constexpr int kTrialsPerFolder = 60;
constexpr std::uint32_t kNobody = 65534;

struct Child {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
};

Child spawn(const std::vector<std::string>& args) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  child.to = in[1];
  child.from = out[0];
  return child;
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int finish(Child& child) {
  ::close(child.to);
  ::close(child.from);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return status;
}

// The two kinds of new bytes a save writes: an incremental update (an append) and a full
// rewrite, both of a page turned.
struct NewBytes {
  std::string kind;
  fs::path file;
  Bytes bytes;
};

std::vector<NewBytes> new_bytes_of(const Bytes& old_bytes, const fs::path& dir) {
  std::vector<NewBytes> made;
  for (bool full : {false, true}) {
    auto model = doc::doc_load(old_bytes);
    EXPECT_TRUE(model);
    if (!model) return {};
    EXPECT_TRUE(doc::doc_rotate_page(*model, 0, 90));
    auto saved = full ? doc::doc_save_full(*model) : doc::doc_save_incremental(*model);
    EXPECT_TRUE(saved);
    if (!saved) return {};
    NewBytes next{full ? "rewrite" : "incremental", dir / (full ? "new-rewrite.pdf" : "new-incremental.pdf"), *saved};
    write_bytes(next.file, next.bytes);
    ::chmod(next.file.c_str(), 0644);
    made.push_back(std::move(next));
  }
  return made;
}

struct Folder {
  std::string name;
  fs::path target;
  fs::path parent;  // the working parent of the saving process
  std::optional<std::uint32_t> uid;
};

// A folder that refuses new files to the saving process, which may still write the file.
Folder locked_folder(const fs::path& base) {
  Folder folder{"in place", base / "locked" / "f.pdf", base / "run-locked", std::nullopt};
  fs::create_directories(folder.target.parent_path());
  fs::create_directories(folder.parent);
  if (::geteuid() == 0) {
    // Root creates files anywhere: the save runs as another user, who owns the file but not the folder.
    folder.uid = kNobody;
    ::chown(folder.parent.c_str(), kNobody, kNobody);
  } else {
    ::chmod(folder.target.parent_path().c_str(), 0500);
  }
  return folder;
}

void put_old_bytes(const Folder& folder, const Bytes& old_bytes) {
  const fs::path dir = folder.target.parent_path();
  ::chmod(dir.c_str(), 0700);
  write_bytes(folder.target, old_bytes);
  if (folder.uid) {
    ::chown(folder.target.c_str(), *folder.uid, *folder.uid);
    ::chmod(dir.c_str(), 0755);
  } else if (folder.name == "in place") {
    ::chmod(dir.c_str(), 0500);
  }
}

std::vector<std::string> with_uid(std::vector<std::string> args, const Folder& folder) {
  if (folder.uid) args.push_back(std::to_string(*folder.uid));
  return args;
}

void sweep(const Folder& folder) {
  Child child = spawn(with_uid({VELLUM_SAVE_CHILD, "sweep", folder.parent.string()}, folder));
  ASSERT_GT(child.pid, 0);
  const int status = finish(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// One save; killed after delay when given. Answers the time from the go to "saved".
std::chrono::microseconds run_save(const Folder& folder, const NewBytes& next,
                                   std::optional<std::chrono::microseconds> kill_after) {
  Child child =
      spawn(with_uid({VELLUM_SAVE_CHILD, "save", folder.target.string(), next.file.string(), folder.parent.string()},
                     folder));
  EXPECT_GT(child.pid, 0);
  EXPECT_EQ(read_line(child.from), "ready");
  const auto start = Clock::now();
  EXPECT_EQ(::write(child.to, "g", 1), 1);
  std::string said;
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(child.pid, SIGKILL);
  } else {
    said = read_line(child.from);
  }
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  const int status = finish(child);
  if (!kill_after) {
    EXPECT_EQ(said, "saved");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return took;
}

TEST(CrashSave, AKilledSaveLeavesTheOldOrTheNewBytes) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  TempDir base;
  ::chmod(base.path().c_str(), 0755);
  const fs::path original = testsupport::plain_corpus_copy("tables-columns/pdfjs-tracemonkey.pdf", base.path());
  const Bytes old_bytes = read_bytes(original);
  const std::vector<NewBytes> saves = new_bytes_of(old_bytes, base.path());
  ASSERT_EQ(saves.size(), 2u);
  const testsupport::QpdfCheck input_check = testsupport::qpdf_check(original);
  for (const auto& next : saves) EXPECT_TRUE(testsupport::passes_qpdf_check(input_check, next.file)) << next.kind;

  Folder beside{"beside", base / "open" / "f.pdf", base / "run-open", std::nullopt};
  fs::create_directories(beside.target.parent_path());
  fs::create_directories(beside.parent);
  const Folder folders[] = {beside, locked_folder(base.path())};

  std::mt19937 random(20240611);
  for (const Folder& folder : folders) {
    for (const NewBytes& next : saves) {
      put_old_bytes(folder, old_bytes);
      const auto took = run_save(folder, next, std::nullopt);
      ASSERT_TRUE(read_bytes(folder.target) == next.bytes) << folder.name << ", " << next.kind;
      std::uniform_int_distribution<std::int64_t> delay(0, took.count() * 6 / 5 + 200);
      std::map<std::string, int> outcomes;
      for (int trial = 0; trial < kTrialsPerFolder / 2; ++trial) {
        put_old_bytes(folder, old_bytes);
        const std::chrono::microseconds kill_after(delay(random));
        run_save(folder, next, kill_after);
        sweep(folder);
        const Bytes now = read_bytes(folder.target);
        const bool is_old = now == old_bytes;
        const bool is_new = now == next.bytes;
        EXPECT_TRUE(is_old || is_new) << folder.name << ", " << next.kind << ": killed after " << kill_after.count()
                                      << " us left " << now.size() << " bytes";
        ++outcomes[is_old ? "old" : is_new ? "new" : "torn"];
      }
      std::printf("%s, %s (a save takes %lld us): %d old, %d new, %d torn\n", folder.name.c_str(), next.kind.c_str(),
                  static_cast<long long>(took.count()), outcomes["old"], outcomes["new"], outcomes["torn"]);
    }
    // The temporary files killed saves left beside the target go with the next save.
    put_old_bytes(folder, old_bytes);
    run_save(folder, saves[0], std::nullopt);
    for (const auto& entry : fs::directory_iterator(folder.target.parent_path()))
      EXPECT_EQ(entry.path(), folder.target) << folder.name;
    sweep(folder);
    EXPECT_TRUE(fs::is_empty(folder.parent)) << folder.name;
  }
}

}  // namespace
}  // namespace vellum::session
