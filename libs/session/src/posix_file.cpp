/*
 * Wraps the POSIX calls for reading documents and putting files in place. Reads refuse whatever is
 * not a regular file within the size limit. The methods of Steps ask for an injected fault before
 * the system call it stands for, so a failure can be brought about at a chosen step. Temporary
 * files carry their process id in the name, by which remove_stale_siblings later tells those whose
 * process is gone.
 */
#include "posix_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "vellum/util/numbers.hpp"

namespace vellum::session::posix {

namespace {

class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vellum-files"; }
  // A value outside the enumeration leaves the switch and gets the general text.
  std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::NotRegularFile: return "not a regular file (a device, a pipe or a socket cannot be a document)";
      case FileErrc::TooLarge: return "the file is larger than 2 GiB, the most a document may be";
      case FileErrc::NoFreeName:
        return "no free file name: " + util::format_int(kMaxFreeNameTries) + " names in a row are taken";
      case FileErrc::NulInPath: return "a path cannot contain a NUL character";
      case FileErrc::CopyNotWhole:
        return "the copy of the file is not as long as the file (it changed while it was copied)";
      case FileErrc::NotRegularTarget:
        return "the file there is not a regular file (a device, a pipe or a socket), and it is not written over";
    }
    return "file error";
  }
};

// Writes go in chunks so that a failure can come between any two of them.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
// Chunks end on multiples of kWriteChunk, so this makes their ends block boundaries too.
static_assert(kWriteChunk % kFileBlock == 0);

// Shared by temp_path_beside, which writes it, and temp_sibling_pid, which looks for it; the two
// have to agree on the form of the name.
constexpr std::string_view kTempMarker = ".vellumcraft-tmp-";

// Empty text is refused, so a name that ends right after the dash is not taken for a temporary
// file.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// One static category for all codes, because error codes compare their categories by address.
std::error_code make_error_code(FileErrc error) {
  static const FileErrorCategory category;
  return std::error_code(static_cast<int>(error), category);
}

// Searches the whole native string: the C string given to a system call would end at the NUL and
// name another file.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, assigning a descriptor to itself would close it.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() { close(); }

std::error_code Fd::close() {
  if (fd_ < 0) return {};
  // Taken out of the object before closing, so that a failed close is not followed by a second one
  // in the destructor, which might hit a descriptor opened since under the same number.
  int fd = release();
  // Linux closes the descriptor even when close reports EINTR; never retry.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

// Reads from offset 0 with pread, so the descriptor's own position neither matters nor moves. The
// caller keeps the descriptor and closes it.
std::expected<std::vector<std::uint8_t>, std::error_code> read_fd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(last_error());
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode)) return std::unexpected(make_error_code(FileErrc::NotRegularFile));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes)
    return std::unexpected(make_error_code(FileErrc::TooLarge));
  // One byte beyond the size it has, so that the read which finds its end finds room without
  // growing the buffer (a growth copies the whole file and holds it twice for the moment).
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A file that grows while it is read is read on, up to the limit.
    if (filled == bytes.size()) {
      // The buffer may reach one byte past the limit. A file of exactly the limit leaves that byte
      // free and passes; one that fills it is too large.
      if (bytes.size() > kMaxDocumentBytes) return std::unexpected(make_error_code(FileErrc::TooLarge));
      bytes.resize(std::min<std::uint64_t>(kMaxDocumentBytes + 1, bytes.size() + (std::size_t{1} << 16)));
    }
    ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxDocumentBytes) return std::unexpected(make_error_code(FileErrc::TooLarge));
  bytes.resize(filled);
  return bytes;
}

// False on an error or when the file ends too soon, in which case the front of the buffer may
// already be overwritten. An empty span succeeds without a read.
bool read_exactly(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// True for errors that mean this way of copying is not available here, such as EXDEV between two
// file systems. A full disk (ENOSPC) or an I/O error gives false, being a failure of the copy
// itself.
bool kernel_cannot_copy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_all(const fs::path& path, bool follow_links) {
  if (has_nul(path)) return std::unexpected(make_error_code(FileErrc::NulInPath));
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; fstat then refuses it.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return std::unexpected(last_error());
  return read_fd(fd.get());
}

// Both a null pointer and an empty function mean that no fault is injected.
std::error_code Steps::injected(WriteStep step) const {
  return faults_ && *faults_ ? (*faults_)(step) : std::error_code();
}

// The caller's flags supply the access mode and, where wanted, O_EXCL; the mode bits are still
// subject to the umask.
std::expected<Fd, std::error_code> Steps::create(const fs::path& path, int flags, unsigned mode) const {
  if (has_nul(path)) return std::unexpected(make_error_code(FileErrc::NulInPath));
  if (auto failed = injected(WriteStep::Create)) return std::unexpected(failed);
  Fd fd(::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return std::unexpected(last_error());
  return fd;
}

// Writes in chunks that end on multiples of kWriteChunk in the file, so that, like the pages a
// killed write leaves, every point a failure can fall between two chunks is a block boundary.
// At a position: pwrite there; without one, write at the descriptor's position, which moves on.
std::error_code Steps::write_chunks(int fd, std::span<const std::uint8_t> bytes,
                                    std::optional<std::uint64_t> at) const {
  std::uint64_t offset = 0;
  if (at) {
    offset = *at;
  } else {
    // Asked for so that chunk ends can be worked out from the place in the file; write itself goes
    // by the descriptor's position.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) return last_error();
    offset = static_cast<std::uint64_t>(position);
  }
  while (!bytes.empty()) {
    // From offset 1.5 MiB the first chunk is 0.5 MiB long and ends at 2 MiB; the ones after it are
    // 1 MiB until the bytes run out.
    std::span<const std::uint8_t> chunk =
        bytes.first(std::min<std::uint64_t>(bytes.size(), kWriteChunk - offset % kWriteChunk));
    const std::error_code failed = injected(WriteStep::Write);
    // A full disk stops at a block of the file: half the chunk, cut back to a block boundary.
    if (failed) {
      // For a full chunk at offset 0, half is 512 KiB, rounded down to a block. Where no block
      // boundary lies beyond offset, nothing of the chunk is written.
      const std::uint64_t end = (offset + chunk.size() / 2) / kFileBlock * kFileBlock;
      chunk = chunk.first(end > offset ? static_cast<std::size_t>(end - offset) : 0);
    }
    // A call may take fewer bytes than offered, so the rest is offered again from where it
    // stopped.
    while (!chunk.empty()) {
      ssize_t put = at ? ::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(offset))
                       : ::write(fd, chunk.data(), chunk.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      chunk = chunk.subspan(static_cast<std::size_t>(put));
      bytes = bytes.subspan(static_cast<std::size_t>(put));
      offset += static_cast<std::uint64_t>(put);
    }
    // Reported after the shortened chunk is written, so the file holds the partial data a real
    // failure would leave.
    if (failed) return failed;
  }
  return {};
}

std::error_code Steps::write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) const {
  return write_chunks(fd, bytes, offset);
}

std::error_code Steps::write_all(int fd, std::span<const std::uint8_t> bytes) const {
  return write_chunks(fd, bytes, std::nullopt);
}

std::error_code Steps::reserve(int fd, std::uint64_t length) const {
  if (auto failed = injected(WriteStep::Reserve)) return failed;
  // posix_fallocate refuses a length of zero with EINVAL, and there is nothing to reserve.
  if (length == 0) return {};
  // Returns its error instead of setting errno, so last_error would be wrong here. On success a
  // file shorter than length has grown to it.
  int error = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  // A file system that cannot reserve ahead still takes the writes; only a lack of space matters.
  if (error != 0 && error != EOPNOTSUPP && error != EINVAL) return std::error_code(error, std::system_category());
  return {};
}

std::error_code Steps::truncate(int fd, std::uint64_t length) const {
  if (auto failed = injected(WriteStep::Truncate)) return failed;
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0)
    if (errno != EINTR) return last_error();
  return {};
}

std::error_code Steps::sync(int fd) const {
  if (auto failed = injected(WriteStep::Sync)) return failed;
  if (::fsync(fd) != 0) return last_error();
  return {};
}

// Replaces an existing file at the destination in one step; rename_no_replace is the form that
// refuses to.
std::error_code Steps::rename(const fs::path& from, const fs::path& to) const {
  if (has_nul(from) || has_nul(to)) return make_error_code(FileErrc::NulInPath);
  if (auto failed = injected(WriteStep::Rename)) return failed;
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

// The file has no name and vanishes when its descriptor is closed, unless link_unnamed has given
// it one. An empty folder stands for the current one.
std::expected<Fd, std::error_code> Steps::create_unnamed(const fs::path& folder, unsigned mode) const {
  if (has_nul(folder)) return std::unexpected(make_error_code(FileErrc::NulInPath));
  if (auto failed = injected(WriteStep::Create)) return std::unexpected(failed);
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return std::unexpected(last_error());
  return fd;
}

std::error_code Steps::link_unnamed(int fd, const fs::path& to) const {
  if (has_nul(to)) return make_error_code(FileErrc::NulInPath);
  // Counts as the Rename step, as in link and rename_no_replace, because here the file appears
  // under its final name.
  if (auto failed = injected(WriteStep::Rename)) return failed;
  // The descriptor's entry in /proc names the unnamed file; linking through it needs no
  // privilege, where AT_EMPTY_PATH does.
  const std::string self = "/proc/self/fd/" + util::format_int(fd);
  // Without AT_SYMLINK_FOLLOW the link in /proc itself would be meant, not the file behind it. A
  // name already taken fails with EEXIST.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return last_error();
  return {};
}

// Adds a second name and keeps the first. Unlike rename, it fails with EEXIST when the destination
// is there.
std::error_code Steps::link(const fs::path& from, const fs::path& to) const {
  if (has_nul(from) || has_nul(to)) return make_error_code(FileErrc::NulInPath);
  if (auto failed = injected(WriteStep::Rename)) return failed;
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code Steps::rename_no_replace(const fs::path& from, const fs::path& to) const {
  if (has_nul(from) || has_nul(to)) return make_error_code(FileErrc::NulInPath);
  if (auto failed = injected(WriteStep::Rename)) return failed;
  // The kernel checks and renames in one step, so no file created in between can be overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return last_error();
  return {};
}

// For report.pdf, process 4711 and counter 3 the name is report.pdf.vellumcraft-tmp-4711-3, in the
// same folder, so that a rename to the target stays within one folder.
fs::path temp_path_beside(const fs::path& target, std::uint64_t pid, std::uint64_t counter) {
  fs::path path = target;
  path += std::string(kTempMarker) + util::format_uint(pid) + "-" + util::format_uint(counter);
  return path;
}

// The reverse of temp_path_beside: 4711 for report.pdf.vellumcraft-tmp-4711-3 with target
// report.pdf, and nothing for a name that departs from that form.
std::optional<pid_t> temp_sibling_pid(const std::string& name, const std::string& target_name) {
  std::string_view rest(name);
  if (!rest.starts_with(target_name)) return std::nullopt;
  rest.remove_prefix(target_name.size());
  if (!rest.starts_with(kTempMarker)) return std::nullopt;
  rest.remove_prefix(kTempMarker.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1)))
    return std::nullopt;
  auto pid = util::parse_u64(rest.substr(0, dash));
  // Zero would mean the caller's process group to kill, and a value above INT32_MAX would not
  // survive the cast to pid_t.
  if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

std::expected<Fd, std::error_code> create_temp_beside(const fs::path& target, unsigned mode, fs::path& path,
                                                      const Steps& steps) {
  // Shared by all threads of the process, so no two calls try the same name; relaxed order is
  // enough for mere uniqueness.
  static std::atomic<std::uint64_t> counter{0};
  const auto pid = static_cast<std::uint64_t>(::getpid());
  for (int tries = 0; tries < kMaxFreeNameTries; ++tries) {
    path = temp_path_beside(target, pid, counter.fetch_add(1, std::memory_order_relaxed));
    // O_EXCL turns a taken name into file_exists, which moves on to the next counter. Any other
    // error ends the search at once. On failure, path still holds the last name tried.
    auto fd = steps.create(path, O_WRONLY | O_EXCL | O_NOFOLLOW, mode);
    if (fd || fd.error() != std::errc::file_exists) return fd;
  }
  return std::unexpected(make_error_code(FileErrc::NoFreeName));
}

bool process_is_gone(pid_t pid) {
  // Values of zero or below address process groups, and this process is plainly running.
  if (pid <= 0 || pid == ::getpid()) return false;
  // EPERM: alive under another user; not ours to judge.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Uses lstat, so a symbolic link is judged as itself and is neither a folder nor a regular file
// here. A failed look-up counts as not own.
bool is_own_entry(const fs::path& path, bool directory) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  return directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Clears temporary files left beside target by processes that ended before removing them. An error
// while listing the folder ends the sweep quietly.
void remove_stale_siblings(const fs::path& target) {
  const std::string name = target.filename().native();
  if (name.empty()) return;
  std::error_code error;
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const fs::path& entry = it->path();
    auto pid = temp_sibling_pid(entry.filename().native(), name);
    // A live process may still be writing its file, so that one stays, as do files of other users.
    if (pid && process_is_gone(*pid) && is_own_entry(entry, false)) ::unlink(entry.c_str());
  }
}

// Makes a rename or link in the folder last through a power loss, as syncing the file alone does
// not cover its name. Failures are ignored.
void sync_folder(const fs::path& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace vellum::session::posix
