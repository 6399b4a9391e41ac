// Starting the application with a file until the page's text is on screen, beside Evince started
// with the same file, whole processes in turn on one Xvfb screen: the 14-page paper
// (tables-columns/pdfjs-tracemonkey.pdf) and 10,000 pages of it. Each program keeps its own home
// folder across its runs (a user's second start, caches warm); one start of each before the
// measured ones fills them.
//
// "Text on screen" is read the same way for both programs, from the X server: the screen is
// captured every few milliseconds and its dark pixels counted; once the count has stayed put for
// a second at a page's worth of text, the first capture holding most of that final count is when
// the page's text showed.
// A window's bars and a home screen hold few dark pixels beside a page of text (the screen's own
// background is white). The memory is
// the largest sum of the resident sets of the program's processes (the web view's included) seen
// up to then, and their processor time up to then is printed too. Goal: time <= 2.0x.
//
// VELLUM_BENCH_APP names another build of the application to time, VELLUM_BENCH_STARTS how many
// starts of each to take.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// A pixel darker than this in each channel counts as ink.
constexpr int kInk = 110;
constexpr auto kPoll = std::chrono::milliseconds(8);
// The count is final once it moved by no more than kSteady of itself for kSettle.
constexpr double kSettleSeconds = 1.0;
constexpr double kSteady = 0.01;
constexpr double kGiveUpSeconds = 20.0;
// The page is shown at the first capture holding this share of the final count.
constexpr double kShownShare = 0.85;
// A screen holds the page's text once it has this many dark pixels: the paper's first page at
// either program's first zoom makes twice as many, either program's bars and home screen under a
// third.
constexpr long kPageInk = 6000;

struct Screen {
  pid_t xvfb = -1;
  pid_t dbus = -1;
  std::string display;
  std::string bus;
  Display* x = nullptr;
};

// An Xvfb of its own (the display number it picks) and a session bus for both programs.
std::optional<Screen> start_screen() {
  Screen screen;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const std::string fd = std::to_string(fds[1]);
  const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
  std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", size, "-nolisten", "tcp", "-wr"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&screen.xvfb, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return std::nullopt;
  screen.display = ":" + number;
  screen.x = XOpenDisplay(screen.display.c_str());
  if (screen.x == nullptr) return std::nullopt;

  const ProcessRun bus = run_process({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
  std::istringstream lines(bus.output);
  std::string pid;
  std::getline(lines, screen.bus);
  std::getline(lines, pid);
  if (!bus.ok || screen.bus.empty()) return std::nullopt;
  screen.dbus = static_cast<pid_t>(std::atoi(pid.c_str()));
  return screen;
}

void stop_screen(Screen& screen) {
  if (screen.x != nullptr) XCloseDisplay(screen.x);
  if (screen.dbus > 0) kill(screen.dbus, SIGTERM);
  if (screen.xvfb > 0) {
    kill(screen.xvfb, SIGTERM);
    waitpid(screen.xvfb, nullptr, 0);
  }
}

// The dark pixels on the whole screen now.
long ink_on_screen(Display* x) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  long ink = 0;
  for (int y = 0; y < image->height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
    for (int i = 0; i < image->width; ++i) {
      const std::uint32_t p = row[i];
      if (((p >> 16) & 0xff) < kInk && ((p >> 8) & 0xff) < kInk && (p & 0xff) < kInk) ++ink;
    }
  }
  XDestroyImage(image);
  return ink;
}

struct GroupUsage {
  long resident_kib = 0;   // the sum of the processes' resident sets
  double cpu_seconds = 0;  // processor time (user and system) the processes have used so far
};

// What every process of a process group holds and has used.
GroupUsage group_usage(pid_t group) {
  GroupUsage usage;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    std::string state;
    long parent = 0;
    long pgrp = 0;
    long skip = 0;
    long utime = 0;
    long stime = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp != group) continue;
    for (int i = 0; i < 8; ++i) fields >> skip;
    fields >> utime >> stime;
    usage.cpu_seconds += static_cast<double>(utime + stime) / tick;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) {
        usage.resident_kib += std::atol(line.c_str() + 6);
        break;
      }
    }
  }
  return usage;
}

struct Program {
  std::string label;
  std::vector<std::string> argv;  // the file goes last
  fs::path home;
};

// One start: the program in a process group of its own, the screen watched until its ink
// settles, then the whole group ended.
ProcessRun start_and_watch(const Screen& screen, const Program& program, const fs::path& file) {
  ProcessRun run;
  fs::create_directories(program.home);
  std::vector<std::string> env_text{
      "DISPLAY=" + screen.display,
      "DBUS_SESSION_BUS_ADDRESS=" + screen.bus,
      "HOME=" + program.home.string(),
      "XDG_CONFIG_HOME=" + (program.home / ".config").string(),
      "XDG_DATA_HOME=" + (program.home / ".local/share").string(),
      "XDG_CACHE_HOME=" + (program.home / ".cache").string(),
      "XDG_RUNTIME_DIR=" + (program.home / "run").string(),
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
      "GTK_A11Y=none",
      "LANG=C.UTF-8",
  };
  fs::create_directories(program.home / "run");
  fs::permissions(program.home / "run", fs::perms::owner_all);
  if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = program.argv;
  args.push_back(file.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return run;

  struct Sample {
    double at;
    long ink;
  };
  std::vector<Sample> samples;
  long peak_kib = 0;
  std::vector<GroupUsage> usages;  // the group's, at every few samples (else none)
  bool settled = false;
  for (int n = 0;; ++n) {
    const double at = seconds_since(start);
    const long ink = ink_on_screen(screen.x);
    samples.push_back({at, ink});
    usages.push_back(n % 4 == 0 ? group_usage(child) : GroupUsage{-1, -1});
    if (int status = 0; waitpid(child, &status, WNOHANG) == child) {
      child = -1;
      break;
    }
    // Settled: no sample of the last kSettleSeconds differs from this one by more than kSteady.
    if (at > kSettleSeconds && ink >= kPageInk) {
      bool steady = true;
      for (auto s = samples.rbegin(); s != samples.rend() && at - s->at <= kSettleSeconds; ++s) {
        if (std::abs(s->ink - ink) > kSteady * static_cast<double>(ink)) {
          steady = false;
          break;
        }
      }
      if (steady && samples.front().at < at - kSettleSeconds) {
        settled = true;
        break;
      }
    }
    if (at > kGiveUpSeconds) break;
    std::this_thread::sleep_for(kPoll);
  }
  if (child > 0) {
    kill(-child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Strays of the group (the web view's processes) go too.
  kill(-child, SIGKILL);
  if (!settled) return run;
  const long final_ink = samples.back().ink;
  if (std::getenv("VELLUM_BENCH_TRACE") != nullptr) {
    double next = 0;
    for (const auto& s : samples)
      if (s.at >= next) {
        std::printf("    %s %.3f s: %ld\n", program.label.c_str(), s.at, s.ink);
        next = s.at + 0.05;
      }
  }
  double cpu = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (usages[i].resident_kib > peak_kib) peak_kib = usages[i].resident_kib;
    if (usages[i].cpu_seconds >= 0) cpu = usages[i].cpu_seconds;
    if (static_cast<double>(samples[i].ink) >= kShownShare * static_cast<double>(final_ink)) {
      run.seconds = samples[i].at;
      run.ok = true;
      break;
    }
  }
  // The processor time up to the page shown, in the field the driver's runs use for a time of
  // their own.
  run.answered_seconds = cpu;
  run.peak_mib = static_cast<double>(peak_kib) / 1024.0;
  run.output = std::to_string(final_ink);
  // Between two starts: the screen empty again, the group's processes gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return run;
}

std::string app_program() {
  const char* other = std::getenv("VELLUM_BENCH_APP");
  if (other != nullptr && *other != '\0') return other;
  return VELLUM_APP_PROGRAM;
}

}  // namespace

int main() {
  const std::string app = app_program();
  if (app.empty() || !fs::exists(app)) {
    std::printf("start to a shown page: did not run (the application is not built)\n");
    return 0;
  }
  auto screen = start_screen();
  if (!screen) {
    std::printf("start to a shown page: did not run (needs Xvfb and dbus-daemon)\n");
    return 0;
  }
  const fs::path paper = corpus_dir() / "tables-columns/pdfjs-tracemonkey.pdf";
  std::vector<std::pair<std::string, fs::path>> files{{"14-page paper", paper}};
  if (!short_mode()) files.emplace_back("10,000 pages", grown_file(Growth::Shared, 10000));
  const Program ours{"ours", {app}, scratch() / "home-ours"};
  const Program evince{"evince", {"evince"}, scratch() / "home-evince"};
  const char* starts = std::getenv("VELLUM_BENCH_STARTS");
  const int runs = starts != nullptr && std::atoi(starts) > 0 ? std::atoi(starts) : repetitions(7);
  for (const auto& [label, source] : files) {
    // Copies, so that neither program writes beside the inputs.
    const fs::path file = scratch() / (fs::path(source).filename().string());
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    start_and_watch(*screen, ours, file);
    start_and_watch(*screen, evince, file);
    std::vector<ProcessRun> ours_runs;
    std::vector<ProcessRun> peer_runs;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
      ProcessRun a;
      ProcessRun b;
      if (i % 2 == 0) {
        a = start_and_watch(*screen, ours, file);
        b = start_and_watch(*screen, evince, file);
      } else {
        b = start_and_watch(*screen, evince, file);
        a = start_and_watch(*screen, ours, file);
      }
      if (std::getenv("VELLUM_BENCH_VERBOSE") != nullptr)
        std::printf("  run %d: ours %.3f s (ink %s), evince %.3f s (ink %s)\n", i, a.seconds, a.output.c_str(),
                    b.seconds, b.output.c_str());
      if (a.ok && b.ok) ratios.push_back(a.seconds / b.seconds);
      ours_runs.push_back(a);
      peer_runs.push_back(b);
    }
    const ProcessRun ours_median = median_of(ours_runs);
    const ProcessRun peer_median = median_of(peer_runs);
    report("start to the page's text on screen, " + label, ours_median, "evince", peer_median, "time <= 2.0x");
    // On a busy machine the clock swings with the other load; the processor time each program
    // spent until its page showed swings less.
    if (ours_median.ok && peer_median.ok)
      std::printf("  processor time until shown (all processes, median): ours %.3f s, evince %.3f s, %.2fx\n",
                  ours_median.answered_seconds, peer_median.answered_seconds,
                  ours_median.answered_seconds / peer_median.answered_seconds);
    if (!ratios.empty()) {
      std::sort(ratios.begin(), ratios.end());
      std::printf("  median ratio of the pairs: %.2fx over %zu pairs\n", ratios[ratios.size() / 2], ratios.size());
    }
    fs::remove(file);
  }
  stop_screen(*screen);
  remove_scratch();
  return 0;
}
