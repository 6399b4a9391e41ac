// A process that saves one file the way the session does, for the crash test to kill midway.
//
//   vellum_save_child save <target> <new bytes file> <working parent> [uid]
//     makes the session's private folder under the working parent, reads the new bytes, prints
//     "ready", waits for one byte on standard input, writes the target through the disk store
//     and prints "saved" (or the error).
//   vellum_save_child sweep <working parent> [uid]
//     what the next start does: sweeps the folders of ended sessions, mending what their
//     in-place saves left unfinished.
// With a uid, the process takes that user (and group) first, so a test running as root can
// meet a folder that refuses new files.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "vellum/session/file_store.hpp"
#include "vellum/session/working_copies.hpp"
#include "vellum/util/numbers.hpp"

namespace {

using namespace vellum;

bool become(const char* uid_text) {
  auto uid = util::parse_u64(uid_text);
  if (!uid) return false;
  return ::setgid(static_cast<gid_t>(*uid)) == 0 && ::setuid(static_cast<uid_t>(*uid)) == 0;
}

int save(const char* target, const char* source, const char* parent) {
  session::WorkingCopies copies(parent);
  auto keep = copies.folder();
  auto bytes = session::read_whole_file(source);
  if (!keep || !bytes) {
    std::puts("failed: setup");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  char go = 0;
  if (::read(STDIN_FILENO, &go, 1) != 1) return 1;
  session::DiskFileStore store;
  auto written = store.write_user_file(target, *bytes, *keep);
  std::puts(written ? "saved" : ("failed: " + written.error().message()).c_str());
  std::fflush(stdout);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "save" && (argc == 5 || argc == 6)) {
    if (argc == 6 && !become(argv[5])) return 2;
    return save(argv[2], argv[3], argv[4]);
  }
  if (mode == "sweep" && (argc == 3 || argc == 4)) {
    if (argc == 4 && !become(argv[3])) return 2;
    session::sweep_stale_working_folders(argv[2]);
    return 0;
  }
  std::fputs("usage: vellum_save_child save TARGET BYTES PARENT [UID] | sweep PARENT [UID]\n", stderr);
  return 2;
}
