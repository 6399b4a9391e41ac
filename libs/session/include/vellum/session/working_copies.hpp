#pragma once
// The private folder that holds a session's working copies: made with
// mkdtemp("vellumcraft-<pid>-XXXXXX") (mode 0700) under $XDG_RUNTIME_DIR, else the system
// temporary folder, on first use, and removed with everything in it when the session ends. A
// working copy is named "vellumcraft-working-<pid>-<counter>-<stem>.pdf", the counter
// process-wide and counting opens from 0. The folder also holds the records of the writes of
// user's files while they run (see replace_user_file); one left by a write that could not be
// put right keeps the folder from being removed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "vellum/session/error.hpp"

namespace vellum::session {

namespace fs = std::filesystem;

// $XDG_RUNTIME_DIR when it names a folder, else the system temporary folder.
fs::path default_working_parent();

// "vellumcraft-working-4242-0-report.pdf": the stem as text (bytes that are not UTF-8 replaced
// by U+FFFD, cut at a character boundary so the name stays a valid file name), "document"
// when the opened path has none.
std::string working_copy_name(std::uint64_t pid, std::uint64_t counter, const fs::path& opened);

class WorkingCopies {
 public:
  explicit WorkingCopies(fs::path parent = default_working_parent());
  ~WorkingCopies();
  WorkingCopies(const WorkingCopies&) = delete;
  WorkingCopies& operator=(const WorkingCopies&) = delete;

  // The folder, made on first use. Errors: Io.
  std::expected<fs::path, SessionError> folder();
  // The path of a new working copy for the file at opened (not yet created); takes the next
  // counter value. Errors: Io when the folder cannot be made.
  std::expected<fs::path, SessionError> next_path(const fs::path& opened);
  const fs::path& parent() const { return parent_; }

 private:
  std::mutex mutex_;
  fs::path parent_;
  std::optional<fs::path> folder_;
};

// Removes the folders of sessions that have ended without cleaning up: entries of parent named
// "vellumcraft-<pid>-XXXXXX" that are real directories (no link followed), owned by the current
// user, whose process is gone. What the writes of user's files of such a session left
// unfinished is settled first (recover_interrupted_saves); a folder whose records could not
// all be settled stays. Answers how many it removed; never fails.
std::size_t sweep_stale_working_folders(const fs::path& parent);

}  // namespace vellum::session
