#pragma once
// Files the session writes: the FileStore through which the edit sequence, the commit, undo,
// redo and close reach working copies and through which saves, extracts, merges and splits
// reach the user's files; the private creation of a first working copy; and the safe
// replacement of the user's own file on save.
//
// Replacement goes through a temporary file beside the target, named after it with
// ".vellumcraft-tmp-<pid>-<counter>" appended, created exclusively (O_EXCL, O_NOFOLLOW, mode
// 0600; the next counter value when the name is taken) and renamed onto the target, so a
// failure never leaves a half-written file under the target's name. Siblings of that form whose
// process is gone are removed by the next save of the same file, and by the sweep of the next
// start when the save was noted in the session's private folder (see replace_user_file).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "vellum/session/error.hpp"

namespace vellum::session {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The largest file that is read as a document; no real PDF comes near it.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{2} << 30;  // 2 GiB
// How many names a search for a free file name tries before it gives up.
inline constexpr int kMaxFreeNameTries = 1000;

// The steps that change a file on disk.
enum class WriteStep { Create, Reserve, Write, Truncate, Sync, Rename };
// Asked before every step; an error makes that step fail with it (an injected Write failure
// first writes half of its bytes, cut back to a 4 KiB boundary of the file, as a disk that
// fills up does). Empty: nothing is injected.
using WriteFaults = std::function<std::error_code(WriteStep step)>;

class FileStore {
 public:
  virtual ~FileStore() = default;
  // The file's bytes, or Io.
  virtual std::expected<Bytes, SessionError> read_file(const fs::path& path) = 0;
  // Replaces the target atomically, or answers Io with the target untouched.
  virtual std::expected<void, SessionError> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) = 0;
  // write_file of bytes whose first `unchanged` bytes are what the file holds at its start now:
  // an update appended to the file (unchanged is the file's length), or an earlier revision of
  // it that the file goes on after (unchanged is bytes' length). A store may keep those bytes
  // where they are and add only the update, or cut the file back, so that neither the bytes
  // nor their room pass through again; the caller must let the file be cut there (no mapping
  // of it reads past that point). The default writes bytes whole.
  virtual std::expected<void, SessionError> write_file_extending(const fs::path& path,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 std::size_t unchanged) {
    (void)unchanged;
    return write_file(path, bytes);
  }
  // Deletes the file; every failure is ignored.
  virtual void remove_file(const fs::path& path) = 0;

  // Writes the user's file as replace_user_file does, keeping the old bytes of an in-place
  // rewrite in keep_folder. Answers the system's error.
  virtual std::expected<void, std::error_code> write_user_file(const fs::path& target,
                                                               std::span<const std::uint8_t> bytes,
                                                               const fs::path& keep_folder) = 0;
  // Writes a new user file into folder under name, or the first free one of "<base> 2<ext>",
  // "<base> 3<ext>", ... (at most kMaxFreeNameTries names), as create_new_user_file does: the
  // file is named only once it is whole, and nothing there is overwritten. keep_folder is the
  // session's private folder (WorkingCopies::folder), where a temporary sibling is noted for the
  // sweep of the next start. Answers the path written. On failure nothing is left. Errors: Io.
  virtual std::expected<fs::path, SessionError> create_user_file(const fs::path& folder, const std::string& name,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 const fs::path& keep_folder) = 0;
};

// The application's store: plain files on disk. Tests give it faults to fail any step.
class DiskFileStore final : public FileStore {
 public:
  DiskFileStore() = default;
  explicit DiskFileStore(WriteFaults faults) : faults_(std::move(faults)) {}
  std::expected<Bytes, SessionError> read_file(const fs::path& path) override;
  std::expected<void, SessionError> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override;
  // In place: the update written after the unchanged bytes (and cut off again on a failure), or
  // the file cut back to an earlier revision; anything else is written whole.
  std::expected<void, SessionError> write_file_extending(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                         std::size_t unchanged) override;
  void remove_file(const fs::path& path) override;
  std::expected<void, std::error_code> write_user_file(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                       const fs::path& keep_folder) override;
  std::expected<fs::path, SessionError> create_user_file(const fs::path& folder, const std::string& name,
                                                         std::span<const std::uint8_t> bytes,
                                                         const fs::path& keep_folder) override;

 private:
  WriteFaults faults_;
};

// What tells one state of a file from another: which file it is and its length and time of
// change, links followed.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file at path now; nothing when there is none (or it cannot be looked at).
std::optional<FileStamp> stamp_of(const fs::path& path);

// Reads a whole regular file of at most kMaxDocumentBytes; the open never blocks. Errors: Io
// (a folder, device, pipe or socket, or a larger file, with a text of its own).
std::expected<Bytes, SessionError> read_whole_file(const fs::path& path);

// Creates a new user file at path holding bytes (mode 0666 before the umask), which appears
// under that name only whole: the bytes are written and synced into a file without a name
// (O_TMPFILE) that is then linked there, or, where the file system makes no such files, into a
// temporary sibling (noted in keep_folder, when given, for the sweep of the next start) that is
// linked or renamed there. Nothing at the path is ever replaced or opened
// (std::errc::file_exists). On failure nothing is left at the path. Answers the operating
// system's error.
std::expected<void, std::error_code> create_new_user_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                          const WriteFaults& faults = {},
                                                          const fs::path& keep_folder = {});

// Creates a new file (O_EXCL, O_NOFOLLOW, mode 0600) holding bytes; an existing path is never
// opened. On failure nothing is left at the path. Errors: Io.
std::expected<void, SessionError> create_private_file(const fs::path& path, std::span<const std::uint8_t> bytes);

// Writes the user's file so that a failure never leaves it torn: the target is resolved with
// realpath (a link is followed to its file; a folder, or anything there that is not a regular
// file, is refused), a temporary file beside the resolved file is
// written, synced, given the original's permission bits and renamed over it. Where the folder
// allows no new file (EACCES, EPERM, EROFS), or the file cannot be renamed over (EBUSY, EXDEV: a
// file mounted on its own), the file is written in place, never truncated first: new bytes
// that begin with the file's bytes (an incremental save) are appended, and the file is cut back
// to its old length on any failure; other bytes get their full length reserved, the new bytes
// written and synced, and the old bytes written back on any failure. keep_folder is the
// session's private folder (WorkingCopies::folder): an in-place write first makes a durable
// record there (the old bytes of a rewrite among it), and a write through a temporary file
// notes its target there, so that recover_interrupted_saves can settle a write that was killed.
// With none, an in-place write keeps the old bytes only in memory. Success is answered only
// when the file holds the new bytes whole. Answers the operating system's error.
std::expected<void, std::error_code> replace_user_file(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                       const fs::path& keep_folder = {},
                                                       const WriteFaults& faults = {});

// Settles the records that writes of the user's files left in folder (a crash, a kill, a write
// whose old bytes could not be put back). A file that is still the one an in-place write left
// (same device and inode) and holds, block by block, only its old and its new bytes, at a
// length that write passes through, gets its old bytes again unless it holds all the new ones;
// any other file there (another program's bytes since, another file, none) is left as it is and
// its record is set aside, unapplied, in "vellumcraft-set-aside" beside folder. The stale
// temporary siblings of every file named in a record are removed (see replace_user_file). A
// settled record is removed. Answers false when a record could not be settled (its file could
// not be read or written, or the record not set aside); that record stays.
bool recover_interrupted_saves(const fs::path& folder);

// A failed copy: the system's error and whether it is a sharing violation (another program
// holding the file without sharing, which only Windows reports; never on Linux).
struct CopyFailure {
  std::error_code error;
  bool sharing_violation = false;
};
using FileCopier = std::function<std::expected<void, CopyFailure>(const fs::path& source, const fs::path& target)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

bool is_sharing_violation(std::error_code error);

// Reads source and writes it onto target with replace_user_file.
std::expected<void, CopyFailure> copy_onto_user_file(const fs::path& source, const fs::path& target);
// A copier that reads source and writes it onto target with store.write_user_file.
FileCopier user_file_copier(FileStore& store, const fs::path& keep_folder);

// The waits before the retries of a copy that meets a sharing violation.
inline constexpr std::chrono::milliseconds kCopyRetryWaits[] = {
    std::chrono::milliseconds(50), std::chrono::milliseconds(150), std::chrono::milliseconds(400),
    std::chrono::milliseconds(800)};

// Copies source onto target, retrying after each wait of kCopyRetryWaits while the copy meets a
// sharing violation (at most five attempts). Errors: Io with the system's text at once for any
// other failure; after the last retry Io "Couldn't save — "<name>" is still open in another
// program (...)", naming the target's last path component.
std::expected<void, SessionError> copy_file_with_retry(const fs::path& source, const fs::path& target,
                                                       const FileCopier& copier = copy_onto_user_file,
                                                       const Sleeper& sleep = {});

// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const fs::path& path);

}  // namespace vellum::session
