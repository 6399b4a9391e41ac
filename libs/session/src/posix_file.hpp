#pragma once
// Small POSIX file helpers behind the session's file store and user-file writer: bounded
// reading, the steps that change files (each one a place where tests inject a failure),
// temporary siblings and the checks that tell a stale file from a live one.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "vellum/session/file_store.hpp"

namespace vellum::session::posix {

namespace fs = std::filesystem;

std::error_code last_error();

// Failures that are not the system's own, with texts of their own (no "os error" number).
enum class FileErrc {
  NotRegularFile = 1,
  TooLarge,
  NoFreeName,
  NulInPath,
  CopyNotWhole,
  NotRegularTarget,
};
std::error_code make_error_code(FileErrc error);

// A path the system would cut short at an embedded NUL.
bool has_nul(const fs::path& path);

// Owns a file descriptor; closes it on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports a failure (a deferred write error on some file systems).
  std::error_code close();

 private:
  int fd_ = -1;
};

// Reads a whole regular file of at most kMaxDocumentBytes. The open never blocks (a FIFO
// without a writer answers at once) and nothing but a regular file is read: a folder answers
// EISDIR, a device, pipe or socket NotRegularFile, a larger file TooLarge before any byte is
// read.
std::expected<std::vector<std::uint8_t>, std::error_code> read_all(const fs::path& path, bool follow_links);
// The bytes of an open regular file from its start, at most kMaxDocumentBytes.
std::expected<std::vector<std::uint8_t>, std::error_code> read_fd(int fd);

// Reads exactly into.size() bytes of fd at offset; false when the file holds fewer (or a read
// fails).
bool read_exactly(int fd, std::uint64_t offset, std::span<std::uint8_t> into);

// Whether copy_file_range's errno means the kernel cannot copy between these two files (other
// file systems, or files it does not copy), so the bytes must pass through a buffer.
bool kernel_cannot_copy(int error);

// The unit in which a write that is cut short (a kill, a full disk) leaves a file: every
// point where one stops is a multiple of it in the file, or the end of the bytes written.
// Page caches copy whole pages (4 KiB, or multiples of it) and disks allocate whole blocks.
inline constexpr std::uint64_t kFileBlock = 4096;

// The steps that change files, each first put to the faults (an injected Write failure writes
// half its bytes first, cut back to a kFileBlock boundary, as a disk that fills up does).
// Writes go in chunks, each one step, that end on boundaries of the file (see kFileBlock).
class Steps {
 public:
  Steps() = default;
  // faults must outlive the steps.
  explicit Steps(const WriteFaults& faults) : faults_(&faults) {}
  // open(path, flags | O_CREAT | O_CLOEXEC, mode).
  std::expected<Fd, std::error_code> create(const fs::path& path, int flags, unsigned mode) const;
  // Every byte, at the descriptor's position (which moves on past them): called again, it
  // writes on after the bytes before.
  std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) const;
  std::error_code write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) const;
  std::error_code reserve(int fd, std::uint64_t length) const;
  std::error_code truncate(int fd, std::uint64_t length) const;
  std::error_code sync(int fd) const;
  std::error_code rename(const fs::path& from, const fs::path& to) const;
  // A new file in folder without a name (O_TMPFILE), to be named with link_unnamed once it is
  // whole; a Create step.
  std::expected<Fd, std::error_code> create_unnamed(const fs::path& folder, unsigned mode) const;
  // Gives the unnamed file of fd the name to (link_unnamed), or the file at from a second name
  // to (link); neither replaces what is at to (file_exists). A Rename step each.
  std::error_code link_unnamed(int fd, const fs::path& to) const;
  std::error_code link(const fs::path& from, const fs::path& to) const;
  // rename without replacing what is at to (file_exists). A Rename step.
  std::error_code rename_no_replace(const fs::path& from, const fs::path& to) const;

 private:
  std::error_code injected(WriteStep step) const;
  std::error_code write_chunks(int fd, std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> at) const;
  const WriteFaults* faults_ = nullptr;
};

// target + ".vellumcraft-tmp-" + pid + "-" + counter.
fs::path temp_path_beside(const fs::path& target, std::uint64_t pid, std::uint64_t counter);
// The pid in the name of a temporary sibling of the file named target_name, when name is
// exactly such a sibling's.
std::optional<pid_t> temp_sibling_pid(const std::string& name, const std::string& target_name);

// Opens a new temporary file beside target (O_EXCL, O_NOFOLLOW), moving to the next counter
// value while the name is taken, at most kMaxFreeNameTries times; path receives its name.
std::expected<Fd, std::error_code> create_temp_beside(const fs::path& target, unsigned mode, fs::path& path,
                                                      const Steps& steps);

// Whether a file left by process pid may be removed: pid is another process that is gone and
// the entry (never followed) is of the kind wanted and owned by the current user.
bool process_is_gone(pid_t pid);
bool is_own_entry(const fs::path& path, bool directory);

// Removes the temporary siblings of target that saves of ended processes left (a kill, a
// crash): only the exact name form, only regular files of this user, never a link.
void remove_stale_siblings(const fs::path& target);

// Best effort: makes a rename in folder durable.
void sync_folder(const fs::path& folder);

}  // namespace vellum::session::posix

template <>
struct std::is_error_code_enum<vellum::session::posix::FileErrc> : std::true_type {};
