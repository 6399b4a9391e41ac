// Writes of the user's files killed midway: a child process (a fork of the test) writes new
// bytes over an existing file the way the session does (a save, an export or other output, a
// flow's output) and is killed with SIGKILL, at every write step it takes (also halfway through
// each write) and after random delays; after the next start's sweep the file holds the old
// bytes or the new bytes (a PDF of them passes the qpdf rule) and no temporary file of the
// killed write is left beside it. Once in a folder that takes the temporary file beside the
// target, once in one that refuses new files (the write then goes in place). There, too,
// another program rewrites the file in place after a kill, before the sweep: the sweep leaves
// that program's bytes and sets the killed write's record aside.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"
#include "vellum/session/working_copies.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::services {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

// Kills of each kind of write: one at every step point first, random delays for the rest; 50
// where the write goes in place, fewer where it goes through a temporary file beside.
constexpr int kKillsInPlace = 50;
constexpr int kKillsBeside = 16;
constexpr std::uint32_t kNobody = 65534;

struct Child {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
};

// Runs body in a child process (a fork of this one) joined to this one by two pipes: what it
// reads, what it writes. Its answer is its exit code.
Child fork_child(const std::function<int(int in, int out)>& body) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::_exit(body(in[0], out[1]));
  }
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

void say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
}

int finish(Child& child) {
  ::close(child.to);
  ::close(child.from);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return status;
}

// One kind of write over an existing file: how the child reaches the file (save, output, flow),
// the file's bytes before and the new bytes.
struct Write {
  std::string what;
  std::string mode;
  session::Bytes old_bytes;
  session::Bytes bytes;
  fs::path file;  // the new bytes, for the child
  bool pdf = false;
};

session::Bytes text_bytes(const std::string& text) { return session::Bytes(text.begin(), text.end()); }

// Every kind, from one corpus document: a save as an incremental update and as a full rewrite
// (a page turned); a flow's processed output over last run's; a text export over an earlier
// one; a page image over an earlier one; a PDF from pictures over an earlier PDF; an XFDF
// export over an earlier one (both shorter than a block of the file).
std::vector<Write> writes_of(const fs::path& document, const fs::path& dir) {
  const session::Bytes old_bytes = read_bytes(document);
  std::vector<Write> made;
  auto add = [&](std::string what, std::string mode, session::Bytes before, session::Bytes after, bool pdf) {
    Write next{std::move(what), std::move(mode), std::move(before), std::move(after), {}, pdf};
    next.file = dir / ("new-" + std::to_string(made.size()));
    write_bytes(next.file, next.bytes);
    ::chmod(next.file.c_str(), 0644);
    made.push_back(std::move(next));
  };
  for (bool full : {false, true}) {
    auto model = doc::doc_load(old_bytes);
    EXPECT_TRUE(model && doc::doc_rotate_page(*model, 0, 90));
    if (!model) return {};
    auto saved = full ? doc::doc_save_full(*model) : doc::doc_save_incremental(*model);
    EXPECT_TRUE(saved);
    if (!saved) return {};
    add(full ? "save, full rewrite" : "save, incremental", "save", old_bytes, *saved, true);
  }
  const std::vector<std::uint32_t> kept_pages{0, 2, 4};
  auto processed = doc::extract_pages(old_bytes, kept_pages);
  EXPECT_TRUE(processed);
  if (processed) add("flow output, overwrite", "flow", old_bytes, *processed, true);
  const std::string text = testsupport::pdftotext(document);
  add("text export", "output", text_bytes(text.substr(0, text.size() / 3)), text_bytes(text), false);
  const fs::path images = testsupport::corpus_dir() / "images";
  const session::Bytes png = read_bytes(images / "ocrmypdf-baiona_alpha.png");
  const session::Bytes jpeg = read_bytes(images / "ocrmypdf-baiona_color.jpg");
  add("page image", "output", png, jpeg, false);
  const session::Bytes pictures[] = {jpeg, png, read_bytes(images / "pikepdf-28fish.jpg")};
  auto from_pictures = images_to_pdf_bytes(pictures, 36, ImagePageSize::A4);
  EXPECT_TRUE(from_pictures);
  if (from_pictures) add("PDF from pictures", "output", old_bytes, *from_pictures, true);
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\">\n<annots>\n";
  std::string before = head, after = head;
  for (int i = 0; i < 40; ++i) {
    const std::string note = "<text page=\"0\" rect=\"" + std::to_string(10 + i) + ",10,30,30\" name=\"n" +
                             std::to_string(i) + "\"><contents>note " + std::to_string(i) + "</contents></text>\n";
    if (i < 12) before += note;
    after += note;
  }
  add("XFDF export", "output", text_bytes(before + "</annots>\n</xfdf>\n"), text_bytes(after + "</annots>\n</xfdf>\n"),
      false);
  return made;
}

struct Folder {
  std::string name;
  fs::path target;
  fs::path parent;  // the working parent of the writing process
  std::optional<std::uint32_t> uid;
  bool in_place = false;
};

// The documents' folder, and the one the writing processes keep their private folders in: a
// folder of its own under the run's working parent when it names one (another file system).
struct Places {
  TempDir documents;
  std::optional<TempDir> working;
  Places() {
    if (auto parent = testsupport::working_parent()) working.emplace(*parent);
    ::chmod(documents.path().c_str(), 0755);
    ::chmod(runs().c_str(), 0755);
  }
  fs::path runs() const { return working ? working->path() : documents.path(); }
};

// A folder that refuses new files to the writing process, which may still write the file.
Folder locked_folder(const Places& places) {
  Folder folder{"in place", places.documents / "locked" / "f", places.runs() / "run-locked", std::nullopt, true};
  fs::create_directories(folder.target.parent_path());
  fs::create_directories(folder.parent);
  if (::geteuid() == 0) {
    // Root creates files anywhere: the write runs as another user, who owns the file but not the folder.
    folder.uid = kNobody;
    ::chown(folder.parent.c_str(), kNobody, kNobody);
  } else {
    ::chmod(folder.target.parent_path().c_str(), 0500);
  }
  return folder;
}

void put_old_bytes(const Folder& folder, const session::Bytes& old_bytes) {
  const fs::path dir = folder.target.parent_path();
  ::chmod(dir.c_str(), 0700);
  write_bytes(folder.target, old_bytes);
  if (folder.uid) {
    ::chown(folder.target.c_str(), *folder.uid, *folder.uid);
    ::chmod(dir.c_str(), 0755);
  } else if (folder.in_place) {
    ::chmod(dir.c_str(), 0500);
  }
}

bool become(const Folder& folder) { return !folder.uid || (::setgid(*folder.uid) == 0 && ::setuid(*folder.uid) == 0); }

// What the next start does: a process of the writing user sweeps the folders of ended
// sessions. A fork of this one, which needs no program started.
void sweep(const Folder& folder) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!become(folder)) ::_exit(2);
    session::sweep_stale_working_folders(folder.parent);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Where the child is stopped: at a write step (halfway through it when half), or after a delay.
struct Kill {
  std::optional<int> step;
  bool half = false;
  std::chrono::microseconds after{0};
};

// Counts the write steps; kills the process at the kill's step, before the step. Halfway: a
// write step first writes half its bytes (as a full disk leaves them) and the kill comes at
// the next step, or when the write returns.
struct Killer {
  std::optional<Kill> kill;
  int steps = 0;
  bool kill_next = false;
  std::error_code operator()(session::WriteStep step) {
    const int n = steps++;
    if (kill_next) ::raise(SIGKILL);
    if (!kill || !kill->step || n != *kill->step) return {};
    if (kill->half && step == session::WriteStep::Write) {
      kill_next = true;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    ::raise(SIGKILL);
    return {};
  }
};

// The child: writes the new bytes over the target as the session does, by the write's way:
//   save    a document's save: its working copy (the new bytes' file) copied onto the user's
//           file through the store (write_document_file)
//   output  an export, page image, PDF from pictures, XFDF export, extract, merge or copy:
//           write_output over the session's store
//   flow    a flow's output in overwrite mode: replace_user_file with the private folder, as
//           the flow host writes it
// It says "ready" once its session is made, waits for a byte, writes and says "saved <steps>".
int write_as_the_session(const Folder& folder, const Write& write, const std::optional<Kill>& kill, int in, int out) {
  if (!become(folder)) return 2;
  Killer killer{kill};
  session::WriteFaults faults = [&killer](session::WriteStep step) { return killer(step); };
  auto bytes = session::read_whole_file(write.file);
  session::SessionState state(nullptr, std::make_unique<session::DiskFileStore>(faults), folder.parent);
  auto keep = state.working_copies.folder();
  if (!bytes || !keep) {
    // Run as another user, the child must reach both folders through every folder above them.
    say(out, "failed: setup: " +
                 (bytes ? "no working folder under " + folder.parent.string() : "cannot read " + write.file.string()));
    return 1;
  }
  say(out, "ready");
  char go = 0;
  if (::read(in, &go, 1) != 1) return 1;
  std::string failure;
  if (write.mode == "save") {
    auto written = session::write_document_file(*state.store, *keep, write.file, folder.target, std::nullopt);
    if (!written) failure = written.error().message();
  } else if (write.mode == "output") {
    auto written = session::write_output(state, folder.target, *bytes);
    if (!written) failure = written.error().message();
  } else {
    auto written = session::replace_user_file(folder.target, *bytes, *keep, faults);
    if (!written) failure = written.error().message();
  }
  // A half write that ended the write at once (a temporary file removed): killed now.
  if (killer.kill_next) ::raise(SIGKILL);
  say(out, failure.empty() ? "saved " + std::to_string(killer.steps) : "failed: " + failure);
  return failure.empty() ? 0 : 1;
}

struct WriteRun {
  std::chrono::microseconds took{0};
  int steps = 0;  // of a write that ran to its end
};

// One write; killed when a kill is given.
WriteRun run_write(const Folder& folder, const Write& write, std::optional<Kill> kill) {
  Child child = fork_child([&](int in, int out) { return write_as_the_session(folder, write, kill, in, out); });
  EXPECT_GT(child.pid, 0);
  EXPECT_EQ(read_line(child.from), "ready");
  const auto start = Clock::now();
  EXPECT_EQ(::write(child.to, "g", 1), 1);
  std::string said;
  if (kill && !kill->step) {
    std::this_thread::sleep_for(kill->after);
    ::kill(child.pid, SIGKILL);
  } else {
    said = read_line(child.from);
  }
  WriteRun run{std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)};
  const int status = finish(child);
  if (!kill) {
    EXPECT_TRUE(said.starts_with("saved ")) << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    run.steps = said.starts_with("saved ") ? std::stoi(said.substr(6)) : 0;
  } else if (kill->step) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << *kill->step << ": " << said;
  }
  return run;
}

// The records that writes of ended processes left in the folders under parent.
std::vector<fs::path> records_under(const fs::path& parent) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(parent))
    if (entry.path().extension() == ".record") found.push_back(entry.path());
  return found;
}

fs::path set_aside_folder(const Folder& folder) { return folder.parent / "vellumcraft-set-aside"; }

std::vector<fs::path> beside_target(const Folder& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder.target.parent_path()))
    if (entry.path() != folder.target) found.push_back(entry.path());
  return found;
}

std::string label(const Folder& folder, const Write& write, const Kill& kill) {
  if (kill.step)
    return folder.name + ", " + write.what + ": killed at step " + std::to_string(*kill.step) +
           (kill.half ? " halfway" : "");
  return folder.name + ", " + write.what + ": killed after " + std::to_string(kill.after.count()) + " us";
}

TEST(CrashSave, AKilledWriteLeavesTheOldOrTheNewBytes) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const Places places;
  const fs::path original =
      testsupport::plain_corpus_copy("tables-columns/pdfjs-tracemonkey.pdf", places.documents.path());
  const std::vector<Write> writes = writes_of(original, places.documents.path());
  ASSERT_EQ(writes.size(), 7u);
  const testsupport::QpdfCheck input_check = testsupport::qpdf_check(original);
  for (const auto& write : writes)
    if (write.pdf) {
      EXPECT_TRUE(testsupport::passes_qpdf_check(input_check, write.file)) << write.what;
    }

  Folder beside{"beside", places.documents / "open" / "f", places.runs() / "run-open", std::nullopt, false};
  fs::create_directories(beside.target.parent_path());
  fs::create_directories(beside.parent);
  const Folder folders[] = {beside, locked_folder(places)};

  std::mt19937 random(20240611);
  for (const Folder& folder : folders) {
    for (const Write& write : writes) {
      put_old_bytes(folder, write.old_bytes);
      const WriteRun clean = run_write(folder, write, std::nullopt);
      ASSERT_TRUE(read_bytes(folder.target) == write.bytes) << folder.name << ", " << write.what;
      ASSERT_GT(clean.steps, 2) << folder.name << ", " << write.what;
      std::vector<Kill> kills;
      for (int step = 0; step < clean.steps; ++step)
        for (bool half : {false, true}) kills.push_back({step, half});
      std::uniform_int_distribution<std::int64_t> delay(0, clean.took.count() * 6 / 5 + 200);
      while (kills.size() < static_cast<std::size_t>(folder.in_place ? kKillsInPlace : kKillsBeside))
        kills.push_back({std::nullopt, false, std::chrono::microseconds(delay(random))});

      std::map<std::string, int> outcomes;
      for (const Kill& kill : kills) {
        put_old_bytes(folder, write.old_bytes);
        run_write(folder, write, kill);
        sweep(folder);
        const session::Bytes now = read_bytes(folder.target);
        const bool is_old = now == write.old_bytes;
        const bool is_new = now == write.bytes;
        EXPECT_TRUE(is_old || is_new) << label(folder, write, kill) << " left " << now.size() << " bytes";
        EXPECT_TRUE(beside_target(folder).empty()) << label(folder, write, kill) << ": a temporary file is left";
        EXPECT_TRUE(records_under(folder.parent).empty()) << label(folder, write, kill);
        ++outcomes[is_old ? "old" : is_new ? "new" : "torn"];
      }
      std::printf("%s, %s (%d steps, %lld us): %d old, %d new, %d torn\n", folder.name.c_str(), write.what.c_str(),
                  clean.steps, static_cast<long long>(clean.took.count()), outcomes["old"], outcomes["new"],
                  outcomes["torn"]);
    }
    sweep(folder);
    EXPECT_TRUE(fs::is_empty(folder.parent)) << folder.name;
  }
}

// After a killed write in place, another program rewrites the file in place (same inode) before
// the next start. The sweep must leave that program's bytes, whatever the kill left, and keep the
// killed write's record aside, unapplied.
TEST(CrashSave, TheSweepLeavesAnotherProgramsLaterBytes) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const Places places;
  const fs::path original =
      testsupport::plain_corpus_copy("tables-columns/pdfjs-tracemonkey.pdf", places.documents.path());
  const std::vector<Write> all = writes_of(original, places.documents.path());
  ASSERT_EQ(all.size(), 7u);
  const Folder folder = locked_folder(places);
  for (const Write* write : {&all[0], &all[1], &all[6]}) {
    put_old_bytes(folder, write->old_bytes);
    const WriteRun clean = run_write(folder, *write, std::nullopt);
    int recorded = 0;
    for (int step = 0; step < clean.steps; ++step) {
      for (bool half : {false, true}) {
        const Kill kill{step, half};
        put_old_bytes(folder, write->old_bytes);
        run_write(folder, *write, kill);
        std::map<std::string, session::Bytes> records;
        for (const fs::path& record : records_under(folder.parent))
          records[record.filename().native()] = read_bytes(record);
        // The other program's bytes: the old ones with their middle changed, written over the
        // file without replacing it.
        session::Bytes other = write->old_bytes;
        for (std::size_t i = other.size() / 3; i < other.size() / 3 + 100 && i < other.size(); ++i) other[i] ^= 0x5a;
        {
          const int fd = ::open(folder.target.c_str(), O_WRONLY | O_TRUNC);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
          ::close(fd);
        }
        sweep(folder);
        EXPECT_TRUE(read_bytes(folder.target) == other) << label(folder, *write, kill);
        // Set aside as they were, as "<session folder>-<record>" (a record cut short, whose write
        // had not begun, and the note of a write beside go).
        std::size_t set_aside = 0;
        for (const fs::path& kept : records_under(folder.parent)) {
          ASSERT_EQ(kept.parent_path(), set_aside_folder(folder)) << label(folder, *write, kill);
          const std::string name = kept.filename().native();
          const std::string record = name.substr(name.rfind("-save-") + 1);
          ASSERT_TRUE(records.contains(record)) << label(folder, *write, kill) << ": " << name;
          EXPECT_TRUE(read_bytes(kept) == records[record]) << label(folder, *write, kill) << ": " << name;
          records.erase(record);
          ++set_aside;
        }
        recorded += set_aside > 0;
        fs::remove_all(set_aside_folder(folder));
        for (const auto& entry : fs::directory_iterator(folder.parent)) fs::remove_all(entry.path());
      }
    }
    EXPECT_GT(recorded, 0) << write->what << ": no kill came while the record was there";
  }
}

}  // namespace
}  // namespace vellum::services
