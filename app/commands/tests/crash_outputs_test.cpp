// New outputs and the saved flows killed midway: a child process (a fork of the test) writes
// split parts, an export beside a file of its name, a flow's output beside an earlier one, or the
// saved flows, as the commands do, and is killed with SIGKILL at every write step it takes (also
// halfway through each write) and after random delays. The working copies are on a tmpfs and
// the documents on a disk, as on a desktop. After the next start's sweep no file under a final
// name is torn (each is whole, or not there), the user's earlier files are as they were, and
// nothing the write made beside them is left.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "fake_engine.hpp"
#include "flows.hpp"
#include "quiet_hosts.hpp"
#include "table.hpp"
#include "vellum/commands/app_context.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/session/state.hpp"
#include "vellum/session/working_copies.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace {

using namespace vellum;
namespace fs = std::filesystem;
namespace ts = vellum::testsupport;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 50;
constexpr std::uint32_t kNobodyId = 65534;

// --- the child and its kill ------------------------------------------------------------------

struct KilledChild {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
};

KilledChild start_child(const std::function<int(int in, int out)>& body) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  KilledChild child;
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

std::string line_from(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void tell(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
}

int reap(KilledChild& child) {
  ::close(child.to);
  ::close(child.from);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return status;
}

// Where the child stops: at a write step (halfway through it), or after a delay.
struct KillAt {
  std::optional<int> step;
  bool half = false;
  std::chrono::microseconds after{0};
};

// Counts the write steps and kills the process before the one asked for. Halfway: that write
// step writes half its bytes (as a full disk leaves them) and the kill comes at the next step.
struct StepKiller {
  std::optional<KillAt> kill;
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

// --- the folders -----------------------------------------------------------------------------

// The documents on the disk, the working parent on the tmpfs; both reachable by another user.
struct DesktopPlaces {
  ts::TempDir documents;
  ts::TempDir working;
  DesktopPlaces(const fs::path& disk, const fs::path& tmpfs) : documents(disk), working(tmpfs) {
    ::chmod(documents.path().c_str(), 0755);
    ::chmod(working.path().c_str(), 0755);
  }
};

// The user the child writes as: root writes as another user where the folder must refuse it
// new files (a data folder it may not add to, where the file is written in place).
struct Writer {
  fs::path parent;  // its working parent
  std::optional<std::uint32_t> uid;
  bool become() const { return !uid || (::setgid(*uid) == 0 && ::setuid(*uid) == 0); }
};

// The next start: a process of the writing user sweeps the folders of ended sessions.
void restart(const Writer& writer) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!writer.become()) ::_exit(2);
    session::sweep_stale_working_folders(writer.parent);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::map<std::string, Bytes> files_of(const fs::path& folder) {
  std::map<std::string, Bytes> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found[entry.path().filename().native()] = ts::read_bytes(entry.path());
  return found;
}

// --- one kind of output ----------------------------------------------------------------------

// What the child does: set up (open the document, make the host), then write on "go". Its
// answer says whether the write ended well.
using Prepared = std::function<std::string()>;  // runs the write; answers "" or the failure
using Prepare = std::function<Prepared(const session::WriteFaults& faults)>;

struct OutputKind {
  std::string name;
  Writer writer;
  fs::path folder;                      // where the outputs go (checked whole)
  std::map<std::string, Bytes> before;  // the folder's files before each write
  Prepare prepare;
  // Whether a file under a name is whole: one of the before files as it was, or an output.
  std::function<bool(const std::string& name, const Bytes& bytes)> whole;
};

struct CleanWrite {
  std::chrono::microseconds took{0};
  int steps = 0;
};

CleanWrite write_once(const OutputKind& kind, std::optional<KillAt> kill) {
  KilledChild child = start_child([&](int in, int out) {
    if (!kind.writer.become()) return 2;
    StepKiller killer{kill};
    session::WriteFaults faults = [&killer](session::WriteStep step) { return killer(step); };
    Prepared write = kind.prepare(faults);
    tell(out, "ready");
    char go = 0;
    if (::read(in, &go, 1) != 1) return 1;
    const std::string failure = write();
    if (killer.kill_next) ::raise(SIGKILL);
    tell(out, failure.empty() ? "saved " + std::to_string(killer.steps) : "failed: " + failure);
    return failure.empty() ? 0 : 1;
  });
  EXPECT_GT(child.pid, 0);
  EXPECT_EQ(line_from(child.from), "ready") << kind.name;
  const auto start = Clock::now();
  EXPECT_EQ(::write(child.to, "g", 1), 1);
  std::string said;
  if (kill && !kill->step) {
    std::this_thread::sleep_for(kill->after);
    ::kill(child.pid, SIGKILL);
  } else {
    said = line_from(child.from);
  }
  CleanWrite run{std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)};
  const int status = reap(child);
  if (!kill) {
    EXPECT_TRUE(said.starts_with("saved ")) << kind.name << ": " << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind.name;
    run.steps = said.starts_with("saved ") ? std::stoi(said.substr(6)) : 0;
  }
  return run;
}

void put_back(const OutputKind& kind) {
  for (const auto& entry : fs::directory_iterator(kind.folder)) fs::remove_all(entry.path());
  for (const auto& [name, bytes] : kind.before) {
    ts::write_bytes(kind.folder / name, bytes);
    if (kind.writer.uid) ::chown((kind.folder / name).c_str(), *kind.writer.uid, *kind.writer.uid);
  }
}

// 50 kills of the kind's write: at every step and halfway through each, then at random delays.
void kill_and_check(const OutputKind& kind, std::mt19937& random) {
  put_back(kind);
  const CleanWrite clean = write_once(kind, std::nullopt);
  for (const auto& [name, bytes] : files_of(kind.folder))
    EXPECT_TRUE(kind.whole(name, bytes)) << kind.name << ": " << name;
  ASSERT_GT(clean.steps, 2) << kind.name;
  std::vector<KillAt> kills;
  for (int step = 0; step < clean.steps && kills.size() + 2 <= static_cast<std::size_t>(kKills); ++step)
    for (bool half : {false, true}) kills.push_back({step, half});
  std::uniform_int_distribution<std::int64_t> delay(0, clean.took.count() * 6 / 5 + 200);
  while (kills.size() < static_cast<std::size_t>(kKills))
    kills.push_back({std::nullopt, false, std::chrono::microseconds(delay(random))});

  int changed = 0;
  for (const KillAt& kill : kills) {
    put_back(kind);
    write_once(kind, kill);
    restart(kind.writer);
    const std::string at = kill.step ? "step " + std::to_string(*kill.step) + (kill.half ? " halfway" : "")
                                     : std::to_string(kill.after.count()) + " us";
    const auto now = files_of(kind.folder);
    for (const auto& [name, bytes] : now)
      EXPECT_TRUE(kind.whole(name, bytes))
          << kind.name << ", killed at " << at << ": " << name << " (" << bytes.size() << " bytes) is torn or not ours";
    for (const auto& [name, bytes] : kind.before)
      EXPECT_TRUE(now.contains(name)) << kind.name << ": " << name << " is gone";
    changed += now != kind.before;
    for (const auto& entry : fs::recursive_directory_iterator(kind.writer.parent))
      EXPECT_FALSE(entry.is_regular_file()) << kind.name << ", killed at " << at << ": " << entry.path() << " is left";
  }
  std::printf("%s: %d steps, %lld us; %d of %d kills left the new bytes\n", kind.name.c_str(), clean.steps,
              static_cast<long long>(clean.took.count()), changed, kKills);
}

// --- the kinds -------------------------------------------------------------------------------

// A session of the child's own over the fake engine, with a dispatcher of the commands named.
struct ChildSession {
  std::shared_ptr<ts::FakeEngine> engine = std::make_shared<ts::FakeEngine>();
  std::shared_ptr<session::SessionState> state;
  commands::testing::NoWindows windows;
  commands::testing::NoBackground background;
  std::vector<commands::CommandEntry> table;
  std::unique_ptr<commands::CommandHandler> handler;

  ChildSession(const fs::path& parent, const session::WriteFaults& faults) {
    state = std::make_shared<session::SessionState>(engine, std::make_unique<session::DiskFileStore>(faults), parent);
    for (auto family : {commands::document_commands(), commands::page_commands(), commands::export_commands()})
      table.insert(table.end(), family.begin(), family.end());
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.name < b.name; });
    handler = commands::make_dispatcher(commands::AppContext{state, windows, background}, table);
  }
  json call(const std::string& command, const json& args) {
    std::optional<commands::Answer> answer;
    commands::Call c;
    c.command = command;
    c.args_json = args.dump();
    handler->handle(std::move(c), [&](commands::Answer a) { answer = std::move(a); });
    if (!answer) return json{{"err", "no answer"}};
    return json{{answer->ok ? "ok" : "err", json::parse(answer->json)}};
  }
};

// The text the fake engine reads on every page: long enough for several writes.
std::vector<char32_t> long_page_text() {
  std::vector<char32_t> text;
  for (int line = 0; line < 36'000; ++line) {
    for (char c : "a line of the page's text, " + std::to_string(line)) text.push_back(static_cast<unsigned char>(c));
    text.push_back(U'\n');
  }
  return text;
}

class CrashOutputs : public testing::Test {
 protected:
  void SetUp() override {
    const auto tmpfs = ts::tmpfs_folder();
    const auto disk = ts::disk_folder();
    if (!tmpfs || !disk || ts::same_file_system(*tmpfs, *disk)) GTEST_SKIP() << "no tmpfs beside a disk";
    places.emplace(*disk, *tmpfs);
    root_writer = Writer{places->working / "run", std::nullopt};
    fs::create_directories(root_writer.parent);
  }
  std::optional<DesktopPlaces> places;
  Writer root_writer;
  std::mt19937 random{20250617};
};

TEST_F(CrashOutputs, SplitPartsAreWholeOrAbsent) {
  const fs::path document = places->documents / "doc.pdf";
  ts::write_bytes(document, ts::pdf_of_size(std::size_t{3} << 19, 3));
  OutputKind kind{
      "split parts", root_writer, places->documents / "parts", {{"doc (part 1).pdf", Bytes{'m', 'i', 'n', 'e'}}}};
  fs::create_directories(kind.folder);
  kind.prepare = [&](const session::WriteFaults& faults) -> Prepared {
    auto child = std::make_shared<ChildSession>(kind.writer.parent, faults);
    const json opened = child->call("open_document", {{"path", document.string()}});
    const auto handle = opened["ok"]["handle"].get<std::uint64_t>();
    return [child, handle, folder = kind.folder]() -> std::string {
      const json split = child->call("split_document_cmd", {{"request", {handle, {"everyN", 1}, folder.string()}}});
      return split.contains("ok") ? std::string() : split.dump();
    };
  };
  // A part is whole when it reads as a document of one page to its end; its length is the clean
  // run's (only the time in it differs from run to run, in as many digits).
  std::map<std::string, std::size_t> lengths;
  put_back(kind);
  write_once(kind, std::nullopt);
  for (const auto& [name, bytes] : files_of(kind.folder))
    if (!kind.before.contains(name)) lengths[name] = bytes.size();
  ASSERT_EQ(lengths.size(), 3u);
  ASSERT_TRUE(lengths.contains("doc (part 1) 2.pdf"));
  kind.whole = [&](const std::string& name, const Bytes& bytes) {
    if (auto mine = kind.before.find(name); mine != kind.before.end()) return bytes == mine->second;
    auto length = lengths.find(name);
    if (length == lengths.end() || bytes.size() != length->second) return false;
    auto model = doc::doc_load(bytes);
    return model && doc::doc_page_count(*model).value_or(0) == 1;
  };
  kill_and_check(kind, random);
}

TEST_F(CrashOutputs, AnExportBesideAFileOfItsNameIsWholeOrAbsent) {
  const fs::path document = places->documents / "doc.pdf";
  ts::write_bytes(document, ts::simple_pdf(1));
  const fs::path exports = places->documents / "exports";
  OutputKind kind{"keep-both export", root_writer, exports, {{"Notes.txt", Bytes{'o', 'l', 'd'}}}};
  fs::create_directories(kind.folder);
  kind.prepare = [&](const session::WriteFaults& faults) -> Prepared {
    auto child = std::make_shared<ChildSession>(kind.writer.parent, faults);
    child->engine->on_page_chars = [text = long_page_text()](std::uint64_t, std::uint32_t) { return text; };
    const json opened = child->call("open_document", {{"path", document.string()}});
    const auto handle = opened["ok"]["handle"].get<std::uint64_t>();
    return [child, handle, target = exports / "Notes.txt"]() -> std::string {
      const json exported =
          child->call("export_text_cmd",
                      {{"request", {{"handle", handle}, {"outputPath", target.string()}, {"onConflict", "keepBoth"}}}});
      return exported.contains("ok") ? std::string() : exported.dump();
    };
  };
  put_back(kind);
  write_once(kind, std::nullopt);
  const Bytes text = ts::read_bytes(exports / "Notes 2.txt");
  ASSERT_GT(text.size(), std::size_t{1} << 20);  // more than one write
  kind.whole = [&](const std::string& name, const Bytes& bytes) {
    return name == "Notes.txt" ? bytes == kind.before.at(name) : name == "Notes 2.txt" && bytes == text;
  };
  kill_and_check(kind, random);
}

TEST_F(CrashOutputs, AFlowsOutputBesideAnEarlierOneIsWholeOrAbsent) {
  const fs::path out = places->documents / "out";
  const Bytes processed = ts::pdf_of_size(std::size_t{3} << 19, 2);
  OutputKind kind{"keep-both flow output", root_writer, out, {{"r-processed.pdf", ts::simple_pdf(1)}}};
  fs::create_directories(kind.folder);
  commands::FlowRunControl control;
  kind.prepare = [&](const session::WriteFaults& faults) -> Prepared {
    auto state = std::make_shared<session::SessionState>(
        std::make_shared<ts::FakeEngine>(), std::make_unique<session::DiskFileStore>(), kind.writer.parent);
    auto host =
        std::make_shared<commands::AppFlowHost>(std::vector<std::string>{}, out, nullptr, control,
                                                flows::OnConflict::KeepBoth, *state->working_copies.folder(), faults);
    return [state, host, &processed]() -> std::string {
      auto written = host->write_output("r-processed.pdf", processed);
      return written ? std::string() : written.error();
    };
  };
  put_back(kind);
  write_once(kind, std::nullopt);
  ASSERT_TRUE(fs::exists(out / "r-processed (2).pdf"));
  kind.whole = [&](const std::string& name, const Bytes& bytes) {
    return name == "r-processed.pdf" ? bytes == kind.before.at(name)
                                     : name == "r-processed (2).pdf" && bytes == processed;
  };
  kill_and_check(kind, random);
}

// The saved flows, in a data folder that takes new files, and in one that does not (the write
// goes in place, as another user who owns the files but not the folder): flows.json and its
// backup are always one whole text that parses.
TEST_F(CrashOutputs, TheSavedFlowsAndTheirBackupAreWholeAfterAnyKill) {
  auto flows_text = [](int flows, char fill) {
    json list = json::array();
    for (int i = 0; i < flows; ++i)
      list.push_back({{"name", "flow " + std::to_string(i)}, {"note", std::string(200, fill)}});
    return json{{"flows", list}}.dump();
  };
  const std::string older = flows_text(3, 'b');
  const std::string old = flows_text(3000, 'o');
  const std::string next = flows_text(5000, 'n');
  auto as_bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  for (bool in_place : {false, true}) {
    if (in_place && ::geteuid() != 0) continue;  // only root can hand the files to another user
    Writer writer = root_writer;
    const fs::path data = places->documents / (in_place ? "locked" : "open") / "com.vellumcraft.desktop";
    fs::create_directories(data);
    if (in_place) {
      writer = Writer{places->working / "run-locked", kNobodyId};
      fs::create_directories(writer.parent);
      ::chown(writer.parent.c_str(), kNobodyId, kNobodyId);
      ::chmod(data.c_str(), 0755);
      ::chmod(data.parent_path().c_str(), 0755);
    }
    OutputKind kind{in_place ? "flows.json in place" : "flows.json",
                    writer,
                    data,
                    {{"flows.json", as_bytes(old)}, {"flows.json.bak", as_bytes(older)}}};
    kind.prepare = [&, data](const session::WriteFaults& faults) -> Prepared {
      auto state = std::make_shared<session::SessionState>(
          std::make_shared<ts::FakeEngine>(), std::make_unique<session::DiskFileStore>(), kind.writer.parent);
      auto windows = std::make_shared<commands::testing::NoWindows>();
      auto background = std::make_shared<commands::testing::NoBackground>();
      auto app = std::make_shared<commands::AppContext>(commands::AppContext{state, *windows, *background});
      app->data_folder = data;
      return [app, windows, background, &next, faults]() -> std::string {
        auto saved = commands::save_flows(*app, next, faults);
        return saved ? std::string() : saved.error().text;
      };
    };
    kind.whole = [&](const std::string& name, const Bytes& bytes) {
      if (name == "flows.json") return bytes == as_bytes(old) || bytes == as_bytes(next);
      if (name == "flows.json.bak") return bytes == as_bytes(older) || bytes == as_bytes(old);
      return false;
    };
    kill_and_check(kind, random);
  }
}

}  // namespace
