// A process that writes one user's file the way the session does, for the crash test to kill
// midway.
//
//   vellum_save_child <kind> <target> <new bytes file> <working parent> [options]
//     makes the session's private folder under the working parent, reads the new bytes, prints
//     "ready", waits for one byte on standard input, writes the target and prints "saved <n>"
//     (n: the write steps it took) or the error. The kinds, by the way in which they reach the
//     file:
//       save    the save of a document: its working copy (the new bytes file) copied onto the
//               user's file through the store (write_document_file)
//       output  an export, page image, PDF from pictures, XFDF export, extract, merge or copy:
//               write_output over the session's store
//       flow    a flow's output in overwrite mode: replace_user_file with the private folder,
//               as the flow host writes it
//   vellum_save_child sweep <working parent> [--uid=U]
//     what the next start does: sweeps the folders of ended sessions, settling what their
//     writes left unfinished.
// Options:
//   --kill-at=K   the process kills itself (SIGKILL) at its K-th write step (0 = the first),
//                 before the step; with --half, a write step first writes half its bytes (as a
//                 full disk leaves them) and the kill comes at the next step, or when the write
//                 returns
//   --uid=U       takes that user (and group) first, so a test running as root can meet a
//                 folder that refuses new files

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "vellum/session/file_store.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"
#include "vellum/session/working_copies.hpp"
#include "vellum/util/numbers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

struct Options {
  std::optional<std::uint64_t> kill_at;
  bool half = false;
  std::optional<std::uint64_t> uid;
};

std::optional<Options> parse_options(int argc, char** argv, int from) {
  Options options;
  for (int i = from; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--kill-at=")) {
      options.kill_at = util::parse_u64(arg.substr(10));
      if (!options.kill_at) return std::nullopt;
    } else if (arg == "--half") {
      options.half = true;
    } else if (arg.starts_with("--uid=")) {
      options.uid = util::parse_u64(arg.substr(6));
      if (!options.uid) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

bool become(std::uint64_t uid) {
  return ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(static_cast<uid_t>(uid)) == 0;
}

// Counts the write steps; kills the process where the options say.
struct Killer {
  Options options;
  std::uint64_t steps = 0;
  bool kill_next = false;
  std::error_code operator()(session::WriteStep step) {
    const std::uint64_t n = steps++;
    if (kill_next) ::raise(SIGKILL);
    if (!options.kill_at || n != *options.kill_at) return {};
    if (options.half && step == session::WriteStep::Write) {
      kill_next = true;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    ::raise(SIGKILL);
    return {};
  }
};

int write(const std::string& kind, const fs::path& target, const fs::path& source, const fs::path& parent,
          const Options& options) {
  Killer killer{options};
  session::WriteFaults faults = [&killer](session::WriteStep step) { return killer(step); };
  auto bytes = session::read_whole_file(source);
  session::SessionState state(nullptr, std::make_unique<session::DiskFileStore>(faults), parent);
  auto keep = state.working_copies.folder();
  if (!keep || !bytes) {
    std::puts("failed: setup");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  char go = 0;
  if (::read(STDIN_FILENO, &go, 1) != 1) return 1;
  std::string failure;
  if (kind == "save") {
    auto written = session::write_document_file(*state.store, *keep, source, target, std::nullopt);
    if (!written) failure = written.error().message();
  } else if (kind == "output") {
    auto written = session::write_output(state, target, *bytes);
    if (!written) failure = written.error().message();
  } else {
    auto written = session::replace_user_file(target, *bytes, *keep, faults);
    if (!written) failure = written.error().message();
  }
  // A half write that ended the write at once (a temporary file removed): killed now.
  if (killer.kill_next) ::raise(SIGKILL);
  if (failure.empty())
    std::printf("saved %llu\n", static_cast<unsigned long long>(killer.steps));
  else
    std::printf("failed: %s\n", failure.c_str());
  std::fflush(stdout);
  return failure.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "save" || mode == "output" || mode == "flow") && argc >= 5) {
    auto options = parse_options(argc, argv, 5);
    if (!options) return 2;
    if (options->uid && !become(*options->uid)) return 2;
    return write(mode, argv[2], argv[3], argv[4], *options);
  }
  if (mode == "sweep" && argc >= 3) {
    auto options = parse_options(argc, argv, 3);
    if (!options) return 2;
    if (options->uid && !become(*options->uid)) return 2;
    session::sweep_stale_working_folders(argv[2]);
    return 0;
  }
  std::fputs("usage: vellum_save_child save|output|flow TARGET BYTES PARENT [--kill-at=K [--half]] [--uid=U]\n"
             "       vellum_save_child sweep PARENT [--uid=U]\n",
             stderr);
  return 2;
}
