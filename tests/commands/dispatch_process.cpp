/*
 * Runs the driver program as a child process and talks to it in lines of JSON over pipes on its
 * standard input and output. A call is written as one line, then lines are read until one is an
 * answer; events that come before it are collected in the reply. Bytes read past the end of a line
 * wait in a buffer for the next read, so all reading has to go through read_line. Destruction
 * closes the driver's input, drains its output and checks that it exited with 0. The functions at
 * the end check a reply's page count and sizes against what qpdf and pdfinfo say of the file.
 */
#include "dispatch_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/numbers.hpp"

// POSIX leaves this declaration to the program; it hands the test's own environment to the child.
extern char** environ;

namespace vellum::testsupport {

namespace {
// A call that takes longer than this is a hung driver, not a slow one: OCR of a large scan
// takes minutes on a loaded machine. It stays under the test run's limit of 600 s a test, so a
// hang is still reported here with the call that hung.
constexpr int kAnswerTimeoutMs = 480000;
}  // namespace

// With a limit, prlimit sets it on itself and then executes the driver in the same process, so the
// pid is the driver's either way. The members are set only once the spawn has worked; the
// destructor and the writers test for that.
DispatchProcess::DispatchProcess(std::optional<std::uint64_t> address_space) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // The child must not keep the write end of its own input, or it would never see that input end
  // when the test closes its side.
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  char program[] = VELLUM_DISPATCH_PROGRAM;
  char limiter[] = "/usr/bin/prlimit";
  // Built in both cases but passed only when a limit was given, so the 0 never reaches prlimit.
  std::string limit = "--as=" + std::to_string(address_space.value_or(0));
  char separator[] = "--";
  char* plain[] = {program, nullptr};
  char* limited[] = {limiter, limit.data(), separator, program, nullptr};
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, address_space ? limiter : program, &actions, nullptr, address_space ? limited : plain, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. If it kept the write end of the output, a read would not
  // see the end of file when the driver dies, and would wait out the whole timeout.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    ADD_FAILURE() << "could not start " << program;
    return;
  }
  // Keeps later children, such as a second driver or a tool, from inheriting these ends. A copy of
  // the write end held elsewhere would keep the driver's input open after the destructor closes
  // it.
  fcntl(in_pipe[1], F_SETFD, FD_CLOEXEC);
  fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
  pid_ = pid;
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
}

DispatchProcess::~DispatchProcess() {
  // Closed before the wait below: the end of its input is the only sign to finish that the driver
  // gets here.
  if (to_child_ >= 0) close(to_child_);
  // The driver may still answer a call the test no longer waits for (a stop sent while a run
  // ended): its last lines are read to the end of its output, so it never writes into a closed
  // pipe.
  if (from_child_ >= 0) {
    char chunk[65536];
    pollfd fd{from_child_, POLLIN, 0};
    // Stops at the end of the output, on an error, or when nothing comes for the whole timeout.
    while (poll(&fd, 1, kAnswerTimeoutMs) > 0 && read(from_child_, chunk, sizeof chunk) > 0) {
    }
    close(from_child_);
  }
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Death by a signal fails the test as well as a non-zero code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "vellumcraft-dispatch ended badly: " << status;
  }
}

// Returns the next line without its newline and keeps what follows: with "a\nb" in the buffer it
// returns "a" and leaves "b". A timeout or a closed output records a failure and returns an empty
// string, which callers take as no answer. The timeout applies to each wait for more bytes, not to
// the whole line.
std::string DispatchProcess::read_line() {
  while (true) {
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    pollfd fd{from_child_, POLLIN, 0};
    if (poll(&fd, 1, kAnswerTimeoutMs) <= 0) {
      ADD_FAILURE() << "vellumcraft-dispatch did not answer";
      return {};
    }
    char chunk[65536];
    const ssize_t n = read(from_child_, chunk, sizeof chunk);
    if (n <= 0) {
      ADD_FAILURE() << "vellumcraft-dispatch closed its output";
      return {};
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

DispatchProcess::Reply DispatchProcess::send_line(const std::string& line) {
  Reply reply;
  // The driver never started, and the constructor has already recorded that failure.
  if (to_child_ < 0) return reply;
  const std::string text = line + "\n";
  if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ADD_FAILURE() << "could not write to vellumcraft-dispatch";
    return reply;
  }
  while (true) {
    reply.line = read_line();
    if (reply.line.empty()) return reply;
    // With exceptions off, a line that is not JSON gives a discarded value, which is not an object
    // and so fails the next check.
    auto parsed = nlohmann::json::parse(reply.line, nullptr, false);
    if (!parsed.is_object() || parsed.size() != 1) {
      ADD_FAILURE() << "not an answer line: " << reply.line;
      return reply;
    }
    if (parsed.contains("event")) {
      reply.events.push_back(parsed["event"]);
      continue;
    }
    reply.ok = parsed.contains("ok");
    reply.value = reply.ok ? parsed["ok"] : parsed["err"];
    return reply;
  }
}

// Does not wait for the answer. Read it with next_line before the next send_line, which would
// otherwise take it for its own.
void DispatchProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  if (to_child_ < 0 || write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ADD_FAILURE() << "could not write to vellumcraft-dispatch";
}

// Returns events and answers alike, in the order they arrive; null when no line came.
nlohmann::json DispatchProcess::next_line() {
  const std::string line = read_line();
  return line.empty() ? nlohmann::json() : nlohmann::json::parse(line, nullptr, false);
}

DispatchProcess::Reply DispatchProcess::call(const std::string& command, const nlohmann::json& args) {
  return send_line(nlohmann::json{{"cmd", command}, {"args", args}}.dump());
}

// A failed call is recorded but does not stop the test; the error value is then what is returned.
nlohmann::json DispatchProcess::ok(const std::string& command, const nlohmann::json& args) {
  Reply reply = call(command, args);
  EXPECT_TRUE(reply.ok) << command << " " << args.dump() << " -> " << reply.line;
  return reply.value;
}

nlohmann::json DispatchProcess::err(const std::string& command, const nlohmann::json& args) {
  Reply reply = call(command, args);
  EXPECT_FALSE(reply.ok) << command << " " << args.dump() << " -> " << reply.line;
  return reply.value;
}

namespace {

// "Page    2 size: 612 x 792 pts (letter)", "Page    2 rot:  90"
std::vector<PdfinfoPage> parse_pdfinfo(const std::string& out, std::size_t count) {
  std::vector<PdfinfoPage> pages(count);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Page ", 0) != 0) continue;
    std::istringstream words(line.substr(5));
    std::size_t number = 0;
    std::string what;
    words >> number >> what;
    // A "Page size:" line also passes the prefix test, but no number can be read from it, so the
    // number is 0 and the line is skipped.
    if (number == 0 || number > count) continue;
    PdfinfoPage& page = pages[number - 1];
    if (what == "size:") {
      std::string width, by, height;
      words >> width >> by >> height;
      // An unreadable figure becomes -1, which no real size matches.
      page.width = util::parse_f64(width).value_or(-1);
      page.height = util::parse_f64(height).value_or(-1);
    } else if (what == "rot:") {
      std::string rotation;
      words >> rotation;
      page.rotation = static_cast<int>(util::parse_i64(rotation).value_or(-1));
    }
  }
  return pages;
}

}  // namespace

// Without a page range pdfinfo describes only the first page, so the count is taken from qpdf
// first. The result is empty if either tool fails.
std::vector<PdfinfoPage> pdfinfo_pages(const std::filesystem::path& file) {
  const int count = qpdf_page_count(file);
  if (count <= 0) return {};
  auto result = run_command({"pdfinfo", "-f", "1", "-l", std::to_string(count), file.string()});
  if (result.exit_code != 0) return {};
  return parse_pdfinfo(result.out, static_cast<std::size_t>(count));
}

testing::AssertionResult pdfinfo_matches(const std::filesystem::path& file, const nlohmann::json& doc_info) {
  const auto pages = pdfinfo_pages(file);
  if (pages.size() != doc_info.at("page_count").get<std::size_t>()) {
    return testing::AssertionFailure() << "pdfinfo counts " << pages.size() << " pages, the reply "
                                       << doc_info.at("page_count");
  }
  const auto& sizes = doc_info.at("page_sizes");
  if (sizes.size() != pages.size()) return testing::AssertionFailure() << "page_sizes has " << sizes.size();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // pdfinfo gives the size before rotation, the reply the size as shown: 612 x 792 with rotation
    // 90 must be answered as 792 x 612.
    const bool turned = pages[i].rotation == 90 || pages[i].rotation == 270;
    const double width = turned ? pages[i].height : pages[i].width;
    const double height = turned ? pages[i].width : pages[i].height;
    const double reply_width = sizes[i].at("width").get<double>();
    const double reply_height = sizes[i].at("height").get<double>();
    // pdfinfo prints rounded figures, so exact equality would fail on sizes such as A4's.
    if (std::fabs(width - reply_width) > 0.01 || std::fabs(height - reply_height) > 0.01) {
      return testing::AssertionFailure() << "page " << i << ": pdfinfo " << width << " x " << height << " (rot "
                                         << pages[i].rotation << "), reply " << reply_width << " x " << reply_height;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace vellum::testsupport
