/*
 * Makes the input files and runs the child processes that the benchmarks time. Inputs are corpus
 * files that qpdf repeats up to a wanted page count, kept on disk for later runs. A child goes
 * through run_process, which starts it under a small launcher, feeds its input while reading its
 * output, and gathers times and peak memory in a ProcessRun. median_of reduces several runs to
 * one, and check_answers clears ok on a run with a failed answer. report() trusts ok, so a
 * driver's answers have to be checked before its run is reported.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace vellum::bench {

namespace fs = std::filesystem;

// An empty value or exactly "0" counts as off; other text, even "false", turns short mode on.
bool short_mode() {
  const char* v = std::getenv("VELLUM_BENCH_SHORT");
  return v && *v && std::string(v) != "0";
}

int repetitions(int full_runs) { return short_mode() ? 1 : full_runs; }

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer,
    // and the path is built from that string afterwards.
    std::string pattern = (fs::temp_directory_path() / "vellum-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// Calls scratch(), so the folder is made first if nothing had used it yet. Later calls of
// scratch() still give the old path and do not make the folder again.
void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
}

void empty_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder, ignored);
}

fs::path corpus_dir() {
  if (const char* env = std::getenv("VELLUM_CORPUS_DIR"); env && *env) return env;
  return VELLUM_DEFAULT_CORPUS_DIR;
}

std::vector<fs::path> plain_corpus_pdfs() {
  std::vector<fs::path> all;
  std::error_code ec;
  // A corpus folder that cannot be opened sets ec, and the result is then an empty list.
  for (auto it = fs::recursive_directory_iterator(corpus_dir(), ec); !ec && it != fs::recursive_directory_iterator();
       ++it) {
    const std::string folder = it->path().parent_path().filename().string();
    if (it->is_regular_file() && it->path().extension() == ".pdf" && folder != "encrypted" && folder != "malformed")
      all.push_back(it->path());
  }
  // Directory order is unspecified; sorting lets merge_sources pick the same files from the same
  // corpus each time.
  std::sort(all.begin(), all.end());
  return all;
}

fs::path inputs_dir() {
  fs::path dir = VELLUM_DEFAULT_INPUTS_DIR;
  if (const char* env = std::getenv("VELLUM_BENCH_INPUTS"); env && *env) dir = env;
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  return dir;
}

const char* growth_name(Growth growth) {
  switch (growth) {
    case Growth::Shared: return "shared";
    case Growth::Separate: return "separate";
    case Growth::Office: return "office";
  }
  return "";
}

const char* scan_name(Scan scan) {
  switch (scan) {
    case Scan::Jbig2Shared: return "jbig2-shared";
    case Scan::JpegSeparate: return "jpeg-separate";
    case Scan::Jbig2Separate: return "jbig2-separate";
  }
  return "";
}

namespace {

// pages must not exceed what the file really has, because grow() asks qpdf for the range from 1 up
// to it.
struct Source {
  const char* file;
  int pages;
};

// qpdf --empty --pages, the source given by the same path each time (its objects shared) or by
// a link of its own each time (copied anew).
fs::path grow(const std::string& name, Source source, bool separate, int pages) {
  // The file name is the cache key and holds only name and page count. After a change of source
  // under the same name, the old file would still be returned until it is deleted.
  const fs::path out = inputs_dir() / (name + "-" + std::to_string(pages) + ".pdf");
  std::error_code ec;
  if (fs::exists(out, ec) && fs::file_size(out, ec) > 0) return out;
  const fs::path original = corpus_dir() / source.file;
  const fs::path links = inputs_dir() / ("links-" + name);
  fs::create_directories(links, ec);
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  int copy = 0;
  // Takes whole copies until fewer pages are left than the source has. For 30 pages of a 14-page
  // source the ranges are 1-14, 1-14 and 1-2.
  for (int left = pages; left > 0; left -= source.pages, ++copy) {
    fs::path from = original;
    if (separate) {
      from = links / ("copy-" + std::to_string(copy) + ".pdf");
      // A missing link reads as an empty path, and a link left from another corpus folder reads as
      // a different one; both are replaced, while a matching link is kept.
      if (fs::read_symlink(from, ec) != original) {
        fs::remove(from, ec);
        fs::create_symlink(original, from, ec);
      }
    }
    argv.push_back(from.string());
    argv.push_back("1-" + std::to_string(std::min(left, source.pages)));
  }
  argv.push_back("--");
  // qpdf writes under another name and the rename comes only after success, so an interrupted run
  // leaves nothing that the check at the top would take for a finished input.
  const fs::path partial = out.string() + ".partial";
  argv.push_back(partial.string());
  if (!run_process(argv).ok) {
    std::fprintf(stderr, "qpdf could not make %s\n", out.c_str());
    // The path is returned on failure too, with no new file behind it; the caller notices when it
    // tries to use it.
    return out;
  }
  fs::rename(partial, out, ec);
  return out;
}

}  // namespace

fs::path grown_file(Growth growth, int pages) {
  switch (growth) {
    case Growth::Shared: return grow("shared", {"tables-columns/pdfjs-tracemonkey.pdf", 14}, false, pages);
    case Growth::Separate: return grow("separate", {"plain/samplefiles-pdflatex-4-pages.pdf", 4}, true, pages);
    case Growth::Office: return grow("office", {"plain/samplefiles-libreoffice-writer.pdf", 1}, true, pages);
  }
  return {};
}

fs::path scan_file(Scan scan, int pages) {
  switch (scan) {
    case Scan::Jbig2Shared: return grow("jbig2-shared", {"scanned/ocrmypdf-jbig2.pdf", 1}, false, pages);
    case Scan::JpegSeparate: return grow("jpeg-separate", {"scanned/pikepdf-congress.pdf", 1}, true, pages);
    case Scan::Jbig2Separate: return grow("jbig2-separate", {"scanned/ocrmypdf-jbig2.pdf", 1}, true, pages);
  }
  return {};
}

std::vector<fs::path> merge_sources(std::size_t count) {
  std::vector<fs::path> chosen;
  for (const fs::path& path : plain_corpus_pdfs()) {
    // Tested before qpdf is started, so no file is examined beyond the last one needed. The result
    // is shorter than count when the corpus has too few suitable files.
    if (chosen.size() == count) break;
    // qpdf --is-encrypted exits 2 for a file that is not encrypted.
    if (run_process({"qpdf", "--is-encrypted", path.string()}).ok) continue;
    // ok also covers exit code 3, so a file that qpdf only warns about is still chosen.
    if (!run_process({"qpdf", "--check", path.string()}).ok) continue;
    chosen.push_back(path);
  }
  return chosen;
}

// --- whole processes -------------------------------------------------------------------------

ProcessRun run_process(const std::vector<std::string>& argv, const std::string& input) {
  // ok starts as false, so each early return below reports a failed run.
  ProcessRun run;
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the child from inheriting this process's ends of the pipes. If it held the
  // writing end of its own input, it would never see that input end. The copies made by dup2 below
  // do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return run;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return run;
  }
  // The program's own peak comes from the launcher it runs under (launch.c says why), on fd 3.
  int peak_pipe[2];
  if (pipe2(peak_pipe, O_CLOEXEC) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return run;
  }
  static const std::string launcher = VELLUM_BENCH_LAUNCHER;
  static const std::string peak_fd = "3";
  // For qpdf --check a.pdf the child's arguments are the launcher, 3, qpdf, --check, a.pdf. The
  // launcher must be given as a path, since posix_spawn does not search PATH; the launcher itself
  // does that for the program.
  std::vector<char*> args{const_cast<char*>(launcher.c_str()), const_cast<char*>(peak_fd.c_str())};
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Comes after the other copies because a pipe end used above may itself be number 3 here, and
  // this step overwrites that number.
  posix_spawn_file_actions_adddup2(&actions, peak_pipe[1], 3);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies now. While this process kept a writing end open, the reads of
  // output and peak below would never reach their end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(peak_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(peak_pipe[0]);
    return run;
  }
  // Input and output interleave (the driver answers each line as it reads it), so both ends
  // are served together until the output closes.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // A blocking write of more than the pipe holds would wait for the child, which may itself be
  // waiting for us to read its answers: writes go only as far as the pipe takes them.
  fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  // With nothing to send, the input is closed at once so that the child reads end of file instead
  // of waiting.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, in_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // An error or hang-up also leads to a write: it fails once the reader is gone, and that
    // failure is what closes our end.
    if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A full pipe or an interrupted call is no failure; the rest is sent after a later poll.
      const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
      // Closing after the last byte tells the child that its input has ended. After a real error
      // the rest is dropped, but the output is still read.
      if ((n < 0 && !full) || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      // One time serves for the whole chunk: three lines that arrive in a single read get three
      // equal entries.
      const double now = seconds_since(start);
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == '\n') run.line_seconds.push_back(now);
      run.output.append(buffer, static_cast<std::size_t>(n));
      // Stays unchanged while the output ends in the middle of a line, and moves on when a later
      // chunk completes it.
      if (run.output.back() == '\n') run.answered_seconds = now;
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = seconds_since(start);
  // Zero means that no chunk ended in a line break, so the whole run's time stands in.
  if (run.answered_seconds == 0) run.answered_seconds = run.seconds;
  // Reading this only after the wait cannot block the launcher: it writes one short line, which
  // fits in the pipe.
  std::string peak;
  for (ssize_t n; (n = read(peak_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      peak.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(peak_pipe[0]);
  // A text of 204800 gives 200 MiB; no text, as when the launcher could not start the program,
  // gives 0.
  run.peak_mib = std::strtod(peak.c_str(), nullptr) / 1024.0;  // KiB on Linux
  // The launcher passes on the program's exit code. A program ended by a signal arrives as 128 or
  // more and so counts as failed.
  run.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
  return run;
}

ProcessRun median_of(std::vector<ProcessRun> runs) {
  std::vector<ProcessRun> good;
  for (auto& run : runs)
    if (run.ok) good.push_back(std::move(run));
  // Nothing was moved out of runs when no run was ok, so the first failed run is returned whole,
  // with its output for an error message.
  if (good.empty()) return runs.empty() ? ProcessRun{} : runs.front();
  // Peak and answer time get medians of their own and may come from other runs than the one
  // returned; output and line_seconds stay those of the run with the median time.
  std::vector<double> peaks;
  std::vector<double> answered;
  for (const auto& run : good) {
    peaks.push_back(run.peak_mib);
    answered.push_back(run.answered_seconds);
  }
  std::sort(peaks.begin(), peaks.end());
  std::sort(answered.begin(), answered.end());
  std::sort(good.begin(), good.end(), [](const ProcessRun& a, const ProcessRun& b) { return a.seconds < b.seconds; });
  // With an even count this is the upper of the two middle runs: of four, index 2, the third
  // fastest.
  ProcessRun median = std::move(good[good.size() / 2]);
  median.peak_mib = peaks[peaks.size() / 2];
  median.answered_seconds = answered[answered.size() / 2];
  return median;
}

std::string dispatch_program() {
  if (const char* env = std::getenv("VELLUM_DISPATCH"); env && *env) return env;
  return VELLUM_DISPATCH_PROGRAM;
}

namespace {

// Escapes quotation marks and backslashes only, so a"b becomes "a\"b". The text must hold no
// control characters, since these would be copied unescaped.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string json_path(const fs::path& path) { return json_text(path.string()); }

// args_json goes in as it stands: it must already be valid JSON and hold no line break, because
// the driver takes one call per line.
std::string call_line(const std::string& command, const std::string& args_json) {
  return "{\"cmd\":" + json_text(command) + ",\"args\":" + args_json + "}\n";
}

std::string open_line(const fs::path& file) {
  return call_line("open_document", "{\"path\":" + json_path(file) + ",\"password\":null}");
}

// Handle 1, page 0 and width 800 give {"tile":"/1/0/800"} and a line end.
std::string tile_line(std::uint64_t handle, std::uint32_t page, std::uint32_t width) {
  return "{\"tile\":\"/" + std::to_string(handle) + "/" + std::to_string(page) + "/" + std::to_string(width) + "\"}\n";
}

// Judges each line by how it begins. Empty lines and events are passed over, and output without a
// single answer is false, so a driver that wrote only events does not pass.
bool all_answers_ok(const std::string& output) {
  std::size_t start = 0;
  bool any = false;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // A last line without a line break is judged like the others.
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + start, end - start);
    if (!line.empty() && !line.starts_with("{\"event\"")) {
      if (!line.starts_with("{\"ok\"")) return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

// A run that already failed as a process stays failed without a message; only failed answers are
// printed here.
bool check_answers(ProcessRun& run) {
  if (run.ok && all_answers_ok(run.output)) return true;
  if (run.ok) std::fprintf(stderr, "a call failed: %s\n", run.output.substr(0, 400).c_str());
  run.ok = false;
  return false;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void set_counters(benchmark::State& state, const ProcessRun& ours, const ProcessRun& peer) {
  state.counters["ours_s"] = ours.seconds;
  state.counters["ours_MiB"] = ours.peak_mib;
  state.counters["peer_s"] = peer.seconds;
  state.counters["peer_MiB"] = peer.peak_mib;
}

MergeRuns paired_merge_runs(const std::vector<fs::path>& sources, const fs::path& out, int runs,
                            const std::vector<std::string>& qpdf_options) {
  std::string paths;
  // The comma goes before each path but the first, as paths is empty only then.
  for (const fs::path& source : sources) paths += (paths.empty() ? "" : ",") + json_path(source);
  const std::string lines = call_line(
      "merge_documents_cmd", "{\"request\":{\"sourcePaths\":[" + paths + "],\"outputPath\":" + json_path(out) + "}}");
  std::vector<std::string> qpdf_argv{"qpdf"};
  qpdf_argv.insert(qpdf_argv.end(), qpdf_options.begin(), qpdf_options.end());
  qpdf_argv.insert(qpdf_argv.end(), {"--empty", "--pages"});
  for (const fs::path& source : sources) qpdf_argv.push_back(source.string());
  qpdf_argv.push_back("--");
  qpdf_argv.push_back(out.string());
  // Called while a command is being prepared, before run_process starts its clock, so removing the
  // old output is not part of the measured time.
  auto fresh = [&] {
    std::error_code ignored;
    fs::remove(out, ignored);
  };
  // Both sides write to the same out, and the order swaps every round. When all runs succeed, an
  // odd count leaves qpdf's file there and an even count leaves ours.
  PairedRuns both = paired_median_runs(
      runs,
      [&] {
        fresh();
        return Command{{dispatch_program()}, lines};
      },
      [&] {
        fresh();
        return Command{qpdf_argv};
      });
  MergeRuns merged{std::move(both.ours), std::move(both.peer)};
  // Only our side is checked, since qpdf's output holds no driver answers.
  check_answers(merged.ours);
  return merged;
}

MergeRuns merge_beside_qpdf(benchmark::State& state, const std::vector<fs::path>& sources, const fs::path& out,
                            int runs, const std::vector<std::string>& qpdf_options) {
  MergeRuns merged;
  // Each pass of the loop repeats the full set of runs on both sides; the counters and the result
  // come from the last pass.
  for (auto _ : state) merged = paired_merge_runs(sources, out, runs, qpdf_options);
  if (!merged.ours.ok) state.SkipWithError(merged.ours.output.substr(0, 300).c_str());
  set_counters(state, merged.ours, merged.qpdf);
  return merged;
}

void report(const std::string& label, const ProcessRun& ours, const std::string& peer, const ProcessRun& theirs,
            const std::string& goal) {
  std::string line = "ratio " + label + ": ";
  // Longer text is cut to fit by snprintf. The label and the goal are added to the string outside
  // this buffer and stay whole.
  char text[256];
  if (!ours.ok) {
    line += "ours did not run";
  } else if (!theirs.ok) {
    std::snprintf(text, sizeof text, "ours %.4f s %.1f MiB, %s did not run", ours.seconds, ours.peak_mib, peer.c_str());
    line += text;
  } else {
    // Ratios are ours divided by the peer's: 0.5 s against 2 s prints 0.25x, so less than 1
    // favours ours.
    std::snprintf(text, sizeof text, "ours %.4f s %.1f MiB, %s %.4f s %.1f MiB, time %.2fx, memory %.2fx", ours.seconds,
                  ours.peak_mib, peer.c_str(), theirs.seconds, theirs.peak_mib, ours.seconds / theirs.seconds,
                  ours.peak_mib / theirs.peak_mib);
    line += text;
  }
  if (!goal.empty()) line += " (goal: " + goal + ")";
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

double time_command(const std::vector<std::string>& argv) {
  const ProcessRun run = run_process(argv);
  return run.ok ? run.seconds : -1;
}

// Failed runs, which come back as -1, are passed over: times of -1, 2.0 and 1.5 give 1.5. The
// result is -1 when no run succeeded or runs is 0.
double best_command(int runs, const std::vector<std::string>& argv) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double t = time_command(argv);
    if (t >= 0 && (best < 0 || t < best)) best = t;
  }
  return best;
}

void report_ratio(const std::string& label, double ours, const std::string& peer, double theirs) {
  // Catches the -1 of a failed command and also keeps the division below from a zero.
  if (theirs <= 0) {
    std::printf("ratio %s: ours %.4f s, %s did not run\n", label.c_str(), ours, peer.c_str());
  } else {
    std::printf("ratio %s: ours %.4f s, %s %.4f s, ratio %.2f\n", label.c_str(), ours, peer.c_str(), theirs,
                ours / theirs);
  }
  std::fflush(stdout);
}

}  // namespace vellum::bench
