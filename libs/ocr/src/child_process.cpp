#include "child_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "vellum/util/numbers.hpp"

extern char** environ;

namespace vellum::ocr::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How often the tree's processor time is looked at while the program runs.
constexpr std::chrono::milliseconds kSampleInterval(50);
// A tree walk stops after this many processes (a fork bomb is stopped by its processor time).
constexpr std::size_t kMaxTreeProcesses = 4096;
// Any limit longer than this counts as this (the clock's time points hold some 290 years).
constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 30);
// Where descriptors are closed one by one when the system cannot close a range.
constexpr unsigned kFallbackDescriptorLimit = 65536;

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

// What the keeper tells this process, once, just before it ends.
struct KeeperReport {
  enum Kind : std::int32_t { NotStarted = 1, Ended = 2 };
  std::int32_t kind = 0;
  std::int32_t value = 0;  // NotStarted: the errno of the start; Ended: the program's wait status
};

// Everything the keeper needs, made before the fork: after it the keeper only makes system
// calls (this process may have other threads, whose locks a fork copies held).
struct KeeperPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int out = -1;  // write ends of the program's outputs
  int err = -1;
  int control = -1;  // read end: closed by this process when the tree must end
  int report = -1;   // write end of the KeeperReport
};

// ---- The keeper. Only async-signal-safe calls from here to its end. ----

void write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

void pause_briefly(long nanoseconds) {
  timespec pause{0, nanoseconds};
  ::nanosleep(&pause, nullptr);
}

// Moves fd above the standard three (the program's 0, 1 and 2 are made from nothing else).
int above_standard(int fd) {
  if (fd > STDERR_FILENO) return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// Closes every descriptor but the kept ones (sorted, each above 2).
void close_all_but(const int (&kept)[4]) {
  unsigned from = 0;
  for (int fd : kept) {
    if (static_cast<unsigned>(fd) > from) {
      if (::close_range(from, static_cast<unsigned>(fd) - 1, 0) != 0)
        for (unsigned each = from; each < static_cast<unsigned>(fd); ++each) ::close(static_cast<int>(each));
    }
    from = static_cast<unsigned>(fd) + 1;
  }
  if (::close_range(from, ~0U, 0) != 0)
    for (unsigned each = from; each < kFallbackDescriptorLimit; ++each) ::close(static_cast<int>(each));
}

// "/proc/self/task/<pid>/children", the keeper's children (it has one thread).
void children_path(char (&path)[64]) {
  char digits[16];
  std::size_t count = 0;
  for (auto pid = static_cast<unsigned long>(::getpid()); pid > 0 || count == 0; pid /= 10)
    digits[count++] = static_cast<char>('0' + pid % 10);
  std::size_t at = 0;
  for (const char c : std::string_view("/proc/self/task/")) path[at++] = c;
  while (count > 0) path[at++] = digits[--count];
  for (const char c : std::string_view("/children")) path[at++] = c;
  path[at] = '\0';
}

// Sends SIGKILL to every child of the keeper that /proc names; false when it cannot be read.
bool kill_children(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  ssize_t got;
  while ((got = ::read(fd, text, sizeof text)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (got < 0) return false;
  long pid = 0;
  bool digits = false;
  // A number cut off at the buffer's end is left for the next round.
  for (ssize_t i = 0; i < got; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      pid = pid * 10 + (c - '0');
      digits = true;
    } else {
      if (digits && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
      pid = 0;
      digits = false;
    }
  }
  return true;
}

// Kills the program, if it still runs, and everything below the keeper, until nothing is left.
// Orphans of the killed come to the keeper (it is their subreaper) and are killed in turn; a
// child's pid cannot be reused before the keeper reaps it, so no other process is ever hit.
void end_tree(pid_t program, bool& reaped, int& status) {
  if (!reaped) {
    ::kill(-program, SIGKILL);
    ::kill(program, SIGKILL);
  }
  char path[64];
  children_path(path);
  long pause = 100'000;  // nanoseconds
  for (;;) {
    int each = 0;
    pid_t done;
    while ((done = ::waitpid(-1, &each, WNOHANG)) > 0) {
      if (done == program) {
        status = each;
        reaped = true;
      }
    }
    if (done < 0 && errno == ECHILD) return;
    if (!kill_children(path)) {
      // Without /proc only the program's group is known, and only while the program is not
      // reaped (its number could name another group after that).
      if (reaped) return;
      ::kill(-program, SIGKILL);
    }
    pause_briefly(pause);
    pause = std::min(pause * 2, 10'000'000L);
  }
}

[[noreturn]] void keep(const KeeperPlan& plan) {
  // Nothing is delivered until the keeper is in a group of its own with its own dispositions:
  // a terminal's signals to this process's group then pass it by.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::setpgid(0, 0);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &action, nullptr);
  // A report to a process that is gone must not end the keeper before the tree is ended.
  action.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &action, nullptr);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // Named as what it is, not as a second copy of the application, where processes are listed.
  ::prctl(PR_SET_NAME, reinterpret_cast<unsigned long>("vellum-keeper"), 0, 0, 0);

  int fds[4] = {above_standard(plan.out), above_standard(plan.err), above_standard(plan.control),
                above_standard(plan.report)};
  const int out = fds[0], err = fds[1], control = fds[2], report = fds[3];
  if (std::any_of(std::begin(fds), std::end(fds), [](int fd) { return fd < 0; })) {
    const KeeperReport failed{KeeperReport::NotStarted, errno};
    write_all(plan.report, &failed, sizeof failed);
    ::_exit(0);
  }
  std::sort(std::begin(fds), std::end(fds));
  close_all_but(fds);

  volatile int start_error = 0;
  const pid_t program = ::vfork();
  if (program == 0) {
    // The program: a group of its own, input from /dev/null, the two pipes, SIGPIPE back at
    // its default. The keeper's own descriptors close on exec.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) {
      start_error = errno;
      ::_exit(127);
    }
    if (null != STDIN_FILENO) {
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      start_error = errno;
      ::_exit(127);
    }
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    ::sigaction(SIGPIPE, &restore, nullptr);
    ::execve(plan.path, plan.argv, plan.envp);
    start_error = errno;
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  KeeperReport told;
  if (program < 0 || start_error != 0) {
    told = {KeeperReport::NotStarted, program < 0 ? errno : start_error};
    if (program > 0) {
      int ignored = 0;
      while (::waitpid(program, &ignored, 0) < 0 && errno == EINTR) {
      }
    }
    write_all(report, &told, sizeof told);
    ::_exit(0);
  }

  // Wait for the program's end, or for this process to close the control pipe (to stop the
  // run, or because it died). Orphans that end meanwhile are reaped as they come.
#ifdef SYS_pidfd_open
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
#else
  const int watch = -1;
#endif
  bool reaped = false;
  int status = 0;
  int wait_ms = 1;
  while (!reaped) {
    pollfd polled[2] = {{control, POLLIN, 0}, {watch, POLLIN, 0}};
    const int ready = ::poll(polled, 2, watch >= 0 ? 1000 : wait_ms);
    wait_ms = std::min(wait_ms * 2, 50);
    int each = 0;
    pid_t done;
    while ((done = ::waitpid(-1, &each, WNOHANG)) > 0) {
      if (done == program) {
        status = each;
        reaped = true;
      }
    }
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && polled[0].revents != 0) break;
  }
  end_tree(program, reaped, status);
  told = {KeeperReport::Ended, status};
  write_all(report, &told, sizeof told);
  ::_exit(0);
}

// ---- This process's side. ----

// The text of a file under /proc, or nothing. A process may end between the open and the read,
// which then fails (ESRCH): it counts as gone, like one whose file no longer opens.
std::string file_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) text.clear();
    break;
  }
  ::close(fd);
  return text;
}

std::string proc_path(long pid) { return "/proc/" + util::format_uint(static_cast<std::uint64_t>(pid)); }

// The space-separated fields of text, in order.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string_view::npos) return fields;
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

// The processor time (user and system, with that of reaped children) of the process, in
// clock ticks; nothing when it is gone.
std::optional<std::uint64_t> process_ticks(long pid) {
  const std::string stat = file_text(proc_path(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the name: state (field 3) ... utime, stime, cutime, cstime (fields 14 to 17).
  const std::vector<std::string_view> fields = fields_of(std::string_view(stat).substr(close + 1));
  if (fields.size() < 15) return std::nullopt;
  std::uint64_t sum = 0;
  for (std::size_t field = 11; field <= 14; ++field)
    if (auto value = util::parse_u64(fields[field])) sum += *value;
  return sum;
}

void append_children(long pid, std::vector<long>& found) {
  const std::string tasks = proc_path(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string listed = file_text(tasks + "/" + entry->d_name + "/children");
    for (std::string_view child : fields_of(listed))
      if (auto number = util::parse_u64(child); number && *number > 0 && *number < (1u << 31))
        found.push_back(static_cast<long>(*number));
  }
  ::closedir(dir);
}

// The processor time of the keeper and every process below it, in milliseconds.
std::chrono::milliseconds tree_processor_time(pid_t keeper) {
  const long ticks_per_second = std::max(::sysconf(_SC_CLK_TCK), 1L);
  std::uint64_t ticks = 0;
  std::vector<long> pending{keeper};
  std::set<long> seen;
  while (!pending.empty() && seen.size() < kMaxTreeProcesses) {
    const long pid = pending.back();
    pending.pop_back();
    if (!seen.insert(pid).second) continue;
    if (auto own = process_ticks(pid)) ticks += *own;
    append_children(pid, pending);
  }
  return std::chrono::milliseconds(ticks * 1000 / static_cast<std::uint64_t>(ticks_per_second));
}

void keep_tail(std::string& tail, std::string_view more, std::size_t limit) {
  if (more.size() >= limit) {
    tail.assign(more.substr(more.size() - limit));
    return;
  }
  tail.append(more);
  if (tail.size() > limit) tail.erase(0, tail.size() - limit);
}

}  // namespace

std::expected<ChildOutput, std::error_code> run_child(const std::filesystem::path& program,
                                                      std::span<const std::string> arguments,
                                                      const ChildLimits& given) {
  const auto bounded = [](std::chrono::milliseconds time) {
    return std::clamp(time, std::chrono::milliseconds(0), kLongestLimit);
  };
  ChildLimits limits = given;
  limits.processor = bounded(given.processor);
  limits.stall = bounded(given.stall);
  limits.wall = bounded(given.wall);
  Pipe out, err, control, report;
  for (Pipe* pipe : {&out, &err, &control, &report})
    if (auto made = make_pipe(*pipe); !made) return std::unexpected(made.error());

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const KeeperPlan plan{path.c_str(),    argv.data(),        environ,           out.write.get(),
                        err.write.get(), control.read.get(), report.write.get()};

  const pid_t keeper = ::fork();
  if (keeper < 0) return std::unexpected(last_error());
  if (keeper == 0) keep(plan);
  out.write.reset();
  err.write.reset();
  control.read.reset();
  report.write.reset();

  ChildOutput output;
  std::string told;
  const auto start = Clock::now();
  auto last_progress = start;
  auto next_sample = start + kSampleInterval;
  std::chrono::milliseconds processor_used{0};
  ChildStop stopped = ChildStop::None;
  const auto stop = [&](ChildStop why) {
    stopped = why;
    control.write.reset();  // the keeper ends the tree
  };
  std::array<char, 65536> buffer;
  std::array<Fd*, 3> fds{&out.read, &err.read, &report.read};
  std::error_code failure;
  // Until the keeper has ended (its report pipe closed) and both outputs are closed: the keeper
  // ends only when nothing it watches is left, so then no process holds them.
  while (fds[0]->get() >= 0 || fds[1]->get() >= 0 || fds[2]->get() >= 0) {
    int timeout = -1;
    if (stopped == ChildStop::None) {
      auto now = Clock::now();
      if (now >= next_sample) {
        const auto used = tree_processor_time(keeper);
        if (used > processor_used) {
          processor_used = used;
          last_progress = now;
        }
        next_sample = now + kSampleInterval;
      }
      if (processor_used > limits.processor) {
        stop(ChildStop::Processor);
      } else if (now - start >= limits.wall) {
        stop(ChildStop::Wall);
      } else if (now - last_progress >= limits.stall) {
        stop(ChildStop::Stall);
      } else {
        const auto until = std::min({next_sample, start + limits.wall, last_progress + limits.stall});
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
            std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), 1));
      }
    }
    std::array<pollfd, 3> polled{};
    for (std::size_t i = 0; i < fds.size(); ++i) polled[i] = {fds[i]->get(), POLLIN, 0};  // a negative fd is skipped
    if (::poll(polled.data(), polled.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      failure = last_error();
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      const ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        fds[i]->reset();
        continue;
      }
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
      if (i == 2) {
        told.append(bytes);
        continue;
      }
      if (stopped != ChildStop::None) continue;
      last_progress = Clock::now();
      if (i == 0) {
        if (bytes.size() > limits.output_bytes - output.out.size()) {
          stop(ChildStop::Output);
        } else {
          output.out.append(bytes);
        }
      } else {
        output.err_bytes += bytes.size();
        keep_tail(output.err_tail, bytes, limits.error_tail_bytes);
      }
    }
  }
  if (failure) {
    control.write.reset();
    out.read.reset();
    err.read.reset();
    // The keeper ends the tree and then itself; its report is not needed any more.
    std::array<char, 256> rest;
    while (report.read.get() >= 0) {
      const ssize_t got = ::read(report.read.get(), rest.data(), rest.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) report.read.reset();
    }
  }
  int keeper_status = 0;
  while (::waitpid(keeper, &keeper_status, 0) < 0) {
    if (errno != EINTR) break;
  }
  if (failure) return std::unexpected(failure);

  KeeperReport report_value;
  if (told.size() != sizeof report_value) return std::unexpected(std::error_code(ECHILD, std::system_category()));
  std::memcpy(&report_value, told.data(), sizeof report_value);
  if (report_value.kind == KeeperReport::NotStarted)
    return std::unexpected(std::error_code(report_value.value, std::system_category()));
  const int status = report_value.value;
  output.stopped = stopped;
  output.exited = WIFEXITED(status);
  output.status = output.exited ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace vellum::ocr::detail
