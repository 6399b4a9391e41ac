#pragma once
// The private folder that holds a session's working copies: made with
// mkdtemp("vellumcraft-<pid>-XXXXXX") (mode 0700) under $XDG_RUNTIME_DIR, else the system
// temporary folder, on first use, and removed with everything in it when the session ends. A
// working copy is named "vellumcraft-working-<pid>-<counter>-<stem>.pdf", the counter
// process-wide and counting opens from 0. The folder also holds the records of the writes of
// user's files while they run (see replace_user_file); one left by a write that could not be
// put right keeps the folder from being removed.
//
// A desktop's runtime folder is a small memory file system (a tenth of the memory). Where it
// lacks room for a working copy, the copy goes to a second private folder of the same form on
// the disk, under the user's cache folder ($XDG_CACHE_HOME, else ~/.cache, in
// "com.vellumcraft.desktop", mode 0700), made on first use, removed and swept as the first.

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
// $XDG_CACHE_HOME/com.vellumcraft.desktop, else $HOME/.cache/com.vellumcraft.desktop (a relative
// XDG_CACHE_HOME is ignored); empty when neither is known.
fs::path default_spill_parent();

// The room the runtime folder keeps free after a new working copy (for the updates of its edits
// and for the other programs there); a copy that would leave less goes to the disk.
inline constexpr std::uint64_t kRuntimeFolderMargin = std::uint64_t{16} << 20;

// Whether the error is a file system without room (ENOSPC, EDQUOT).
bool is_out_of_room(std::error_code error);
bool is_out_of_room(const SessionError& error);

// "vellumcraft-working-4242-0-report.pdf": the stem as text (bytes that are not UTF-8 replaced
// by U+FFFD, cut at a character boundary so the name stays a valid file name), "document"
// when the opened path has none.
std::string working_copy_name(std::uint64_t pid, std::uint64_t counter, const fs::path& opened);

class WorkingCopies {
 public:
  explicit WorkingCopies(fs::path parent = default_working_parent(), fs::path spill_parent = default_spill_parent());
  ~WorkingCopies();
  WorkingCopies(const WorkingCopies&) = delete;
  WorkingCopies& operator=(const WorkingCopies&) = delete;

  // The folder, made on first use. Errors: Io.
  std::expected<fs::path, SessionError> folder();
  // The path of a new working copy for the file at opened (not yet created); takes the next
  // counter value. Errors: Io when the folder cannot be made.
  std::expected<fs::path, SessionError> next_path(const fs::path& opened);
  // Whether the private folder's file system has room for a working copy of size bytes, with
  // kRuntimeFolderMargin left; true when that cannot be told.
  bool has_room_for(std::uint64_t size);
  // The working copy at working moved to the disk: the same name in the folder under the spill
  // parent (made on first use). Nothing when there is no such folder or working is in it
  // already. Errors: Io when the folder cannot be made.
  std::expected<std::optional<fs::path>, SessionError> spill_path(const fs::path& working);
  const fs::path& parent() const { return parent_; }
  const fs::path& spill_parent() const { return spill_parent_; }

 private:
  std::mutex mutex_;
  fs::path parent_;
  fs::path spill_parent_;
  std::optional<fs::path> folder_;
  std::optional<fs::path> spill_folder_;
};

// Removes the folders of sessions that have ended without cleaning up: entries of parent named
// "vellumcraft-<pid>-XXXXXX" that are real directories (no link followed), owned by the current
// user, whose process is gone. What the writes of user's files of such a session left
// unfinished is settled first (recover_interrupted_saves); a folder whose records could not
// all be settled stays. Answers how many it removed; never fails.
std::size_t sweep_stale_working_folders(const fs::path& parent);

}  // namespace vellum::session
