#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace vellum::ocr::detail {
namespace {

class Fd {
 public:
  Fd() = default;
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

std::error_code last_error() { return {errno, std::system_category()}; }

std::expected<void, std::error_code> make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return {};
}

// The child's file actions and attributes, released with it.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reads both pipes until each reaches its end, or until the deadline or a stream's output_bytes
// is passed: then the child's process group is killed and the reading stops. The deadline is
// the one run_child waits for the child's end by, so both count from the same start.
std::expected<ChildStop, std::error_code> drain(pid_t child, Pipe& out, Pipe& err, std::string& out_text,
                                                std::string& err_text, std::size_t output_bytes,
                                                std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  std::array<char, 65536> buffer;
  std::array<Fd*, 2> fds{&out.read, &err.read};
  std::array<std::string*, 2> texts{&out_text, &err_text};
  const auto stop = [child](ChildStop why) {
    ::kill(-child, SIGKILL);
    return why;
  };
  while (fds[0]->get() >= 0 || fds[1]->get() >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return stop(ChildStop::Time);
    std::array<pollfd, 2> polled{};
    for (std::size_t i = 0; i < 2; ++i) polled[i] = {fds[i]->get(), POLLIN, 0};  // a negative fd is skipped
    const int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    if (::poll(polled.data(), polled.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      const ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        const auto bytes = static_cast<std::size_t>(got);
        if (bytes > output_bytes - texts[i]->size()) return stop(ChildStop::Output);
        texts[i]->append(buffer.data(), bytes);
      } else if (got == 0 || errno != EINTR) {
        fds[i]->reset();
      }
    }
  }
  return ChildStop::None;
}

// Reaps the child if it ends before the deadline; false when it is still running then.
bool wait_until(pid_t child, int& status, std::chrono::steady_clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return true;
    if (done < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

std::expected<ChildOutput, std::error_code> run_child(const std::filesystem::path& program,
                                                      std::span<const std::string> arguments, const ChildLimits& limits) {
  Pipe out, err;
  if (auto made = make_pipe(out); !made) return std::unexpected(made.error());
  if (auto made = make_pipe(err); !made) return std::unexpected(made.error());

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // The child starts with no signal blocked and SIGPIPE at its default, whatever this thread has.
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &pipe_signal);
  // A group of its own, so a kill at a limit reaches whatever the program started too.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  out.write.reset();
  err.write.reset();
  if (started != 0) return std::unexpected(std::error_code(started, std::system_category()));

  ChildOutput output;
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  auto drained = drain(pid, out, err, output.out, output.err, limits.output_bytes, deadline);
  // After a failed read the child must not wait on a full pipe while we wait for it.
  out.read.reset();
  err.read.reset();
  if (!drained) ::kill(-pid, SIGKILL);
  // A program may close both outputs and go on running: the time limit holds for its end too.
  ChildStop stopped = drained ? *drained : ChildStop::None;
  int status = 0;
  if (stopped == ChildStop::None && !wait_until(pid, status, deadline)) {
    ::kill(-pid, SIGKILL);
    stopped = ChildStop::Time;
  }
  if (stopped != ChildStop::None || !drained) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return std::unexpected(last_error());
    }
  }
  if (!drained) return std::unexpected(drained.error());
  output.stopped = stopped;
  output.exited = WIFEXITED(status);
  output.status = output.exited ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace vellum::ocr::detail
