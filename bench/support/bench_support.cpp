#include "bench_support.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace vellum::bench {

bool short_mode() {
  const char* v = std::getenv("VELLUM_BENCH_SHORT");
  return v && *v && std::string(v) != "0";
}

double time_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0x1 /*O_WRONLY*/, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return -1;
  return seconds;
}

void report_ratio(const std::string& label, double ours, const std::string& peer, double theirs) {
  if (theirs <= 0) {
    std::printf("ratio %s: ours %.4f s, %s did not run\n", label.c_str(), ours, peer.c_str());
  } else {
    std::printf("ratio %s: ours %.4f s, %s %.4f s, ratio %.2f\n", label.c_str(), ours, peer.c_str(), theirs,
                ours / theirs);
  }
  std::fflush(stdout);
}

}  // namespace vellum::bench
