#pragma once
// Running an outside program and capturing what it prints: posix_spawn with an argument vector
// (no shell), standard input from /dev/null, standard output and standard error each into a
// pipe read together with poll (a program that fills one pipe while the other is read to its end
// would otherwise never finish), and no other descriptor inherited. The program runs in a
// process group of its own, killed whole when it runs too long or prints too much.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace vellum::ocr::detail {

struct ChildLimits {
  std::chrono::milliseconds time{0};  // from the start to the end of both outputs
  std::size_t output_bytes = 0;       // on each of the two streams
};

enum class ChildStop {
  None,    // it ended by itself
  Time,    // killed at the time limit
  Output,  // killed when a stream passed its limit
};

struct ChildOutput {
  bool exited = false;  // false when a signal ended the program
  int status = -1;      // the exit status when it exited
  ChildStop stopped = ChildStop::None;
  std::string out;      // at most the limit on each stream
  std::string err;
};

// Starts program (an absolute path, never looked up) with the arguments after its own name and
// waits for it, at most as long as the limits allow: past either, its process group is killed
// with SIGKILL and `stopped` says why. Errors: the system's error when the pipes cannot be made
// or the program cannot be started (a missing file, one that is not executable, ...).
std::expected<ChildOutput, std::error_code> run_child(const std::filesystem::path& program,
                                                      std::span<const std::string> arguments, const ChildLimits& limits);

}  // namespace vellum::ocr::detail
