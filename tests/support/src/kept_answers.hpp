// The answers of the independent checkers, kept for one test run.
//
// Many tests ask qpdf, poppler or mutool the same question of the same bytes: a corpus file's own
// `qpdf --check` is asked by every test that checks a save of it, and the cross-file-system reruns
// and the sanitizer build's tests ask again what the main run asked. When
// VELLUM_TEST_ORACLE_CACHE names a folder, the answer of a command that reads nothing but the
// files it names and writes nothing but its output is kept there under a key made of the program
// (its path, size and time), the arguments and the bytes of every file they name; a command asked
// again of the same bytes gets the kept answer, with the paths it was given put back in. Anything
// else (a command that writes a file, one whose arguments name a folder or a file that does not
// exist, and every program not listed in kept_answers.cpp) always runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport::detail {

class KeptAnswer {
 public:
  // Empty when the run keeps no answers or the command is not one whose answer can be kept.
  static std::optional<KeptAnswer> for_command(const std::vector<std::string>& argv);

  std::optional<CommandResult> find() const;
  // Keeps the answer unless it holds bytes the kept form cannot tell from a placeholder.
  void keep(const CommandResult& result) const;

 private:
  std::filesystem::path entry_;
  std::vector<std::string> file_arguments_;
};

}  // namespace vellum::testsupport::detail
