#pragma once
// Files the session writes: the FileStore through which the edit sequence, the commit, undo,
// redo and close reach working copies, the private creation of a first working copy, and the
// safe replacement of the user's own file on save.
//
// Replacement goes through a temporary file beside the target, named after it with
// ".vellumcraft-tmp-" and a process-wide counter appended, created exclusively (O_EXCL,
// O_NOFOLLOW, mode 0600; the next counter value when the name is taken) and renamed onto the
// target, so a failure never leaves a half-written file under the target's name.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include "vellum/session/error.hpp"

namespace vellum::session {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileStore {
 public:
  virtual ~FileStore() = default;
  // The file's bytes, or Io.
  virtual std::expected<Bytes, SessionError> read_file(const fs::path& path) = 0;
  // Replaces the target atomically, or answers Io with the target untouched.
  virtual std::expected<void, SessionError> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) = 0;
  // Deletes the file; every failure is ignored.
  virtual void remove_file(const fs::path& path) = 0;
};

// The application's store: plain files on disk, no state of its own.
class DiskFileStore final : public FileStore {
 public:
  std::expected<Bytes, SessionError> read_file(const fs::path& path) override;
  std::expected<void, SessionError> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override;
  void remove_file(const fs::path& path) override;
};

// Reads a whole file. Errors: Io.
std::expected<Bytes, SessionError> read_whole_file(const fs::path& path);

// Creates a new file (O_EXCL, O_NOFOLLOW, mode 0600) holding bytes; an existing path is never
// opened. On failure nothing is left at the path. Errors: Io.
std::expected<void, SessionError> create_private_file(const fs::path& path, std::span<const std::uint8_t> bytes);

// Writes the user's file so that a failure never leaves it truncated: the target is resolved
// with realpath (a link is followed to its file), a temporary file beside the resolved file is
// written, synced, given the original's permission bits and renamed over it. Where the folder
// allows no new file (EACCES, EROFS) the file is written in place instead. Answers the
// operating system's error.
std::expected<void, std::error_code> replace_user_file(const fs::path& target, std::span<const std::uint8_t> bytes);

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
