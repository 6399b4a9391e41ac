#pragma once
// Running an outside program and capturing what it prints: posix_spawn with an argument vector
// (no shell), standard input from /dev/null, standard output and standard error each into a
// pipe read together with poll (a program that fills one pipe while the other is read to its end
// would otherwise never finish), and no other descriptor inherited.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace vellum::ocr::detail {

struct ChildOutput {
  bool exited = false;  // false when a signal ended the program
  int status = -1;      // the exit status when it exited
  std::string out;
  std::string err;
};

// Starts program (an absolute path, never looked up) with the arguments after its own name and
// waits for it. Errors: the system's error when the pipes cannot be made or the program cannot
// be started (a missing file, one that is not executable, ...).
std::expected<ChildOutput, std::error_code> run_child(const std::filesystem::path& program,
                                                      std::span<const std::string> arguments);

}  // namespace vellum::ocr::detail
