#pragma once
// Running an outside program and capturing what it prints, with everything it starts ended
// with the run.
//
// The program is not started by this process but by a keeper forked for the run: the keeper is
// a child subreaper (PR_SET_CHILD_SUBREAPER), so whatever the program starts stays below it
// however it detaches (a new session, a new process group, a double fork), and when the
// program ends, when this process asks, or when this process dies (the keeper's control pipe
// closes), the keeper kills every process below it and waits for each before it ends itself.
// The program gets an argument vector (no shell), standard input from /dev/null, standard output
// and standard error each into a pipe read together with poll, and no other descriptor.
//
// A run is bounded by the work it does rather than by one wall time: the processor time of the
// whole tree, a stall (no processor time used and nothing printed for a while), a last-resort
// wall time, and the size of standard output. Of standard error only the last bytes are kept.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace vellum::ocr::detail {

struct ChildLimits {
  std::chrono::milliseconds processor{0};  // processor time of the program and all it started
  std::chrono::milliseconds stall{0};      // wall time without processor time used or output read
  std::chrono::milliseconds wall{0};       // from the start to the end of the whole tree
  std::size_t output_bytes = 0;            // of standard output
  std::size_t error_tail_bytes = 0;        // the last bytes of standard error that are kept
};

enum class ChildStop {
  None,       // it ended by itself
  Processor,  // killed when the tree had used its processor time
  Stall,      // killed when it had done nothing for the stall time
  Wall,       // killed at the wall time
  Output,     // killed when standard output passed its limit
};

struct ChildOutput {
  bool exited = false;  // false when a signal ended the program
  int status = -1;      // the exit status when it exited
  ChildStop stopped = ChildStop::None;
  std::string out;              // at most the limit
  std::string err_tail;         // the last error_tail_bytes of standard error
  std::uint64_t err_bytes = 0;  // how much it printed on standard error in all
};

// Starts program (an absolute path, never looked up) with the arguments after its own name and
// waits for it and all it started, as long as the limits allow: past one, the whole tree is
// killed and `stopped` says why. However the run ends, no process it started is left. Errors:
// the system's error when the pipes or the keeper cannot be made or the program cannot be
// started (a missing file, one that is not executable, ...).
std::expected<ChildOutput, std::error_code> run_child(const std::filesystem::path& program,
                                                      std::span<const std::string> arguments,
                                                      const ChildLimits& limits);

}  // namespace vellum::ocr::detail
