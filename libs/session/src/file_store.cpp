// The disk store: working copies (reading, the atomic replacement through an exclusive
// temporary file beside the target, removal), the user's files it writes, and the private
// creation of a first working copy.

#include "vellum/session/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix_file.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::session {

namespace {

// Something is at the path when the file system reports anything there, a dangling link too.
// Other failures are left to the exclusive create, which reports them.
bool taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::expected<Bytes, SessionError> read_whole_file(const fs::path& path) {
  auto bytes = posix::read_all(path, true);
  if (!bytes) return std::unexpected(SessionError::io(bytes.error()));
  return std::move(*bytes);
}

std::expected<Bytes, SessionError> DiskFileStore::read_file(const fs::path& path) {
  // Working copies are never links; one put in their place is not followed.
  auto bytes = posix::read_all(path, false);
  if (!bytes) return std::unexpected(SessionError::io(bytes.error()));
  return std::move(*bytes);
}

std::expected<void, SessionError> DiskFileStore::write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const posix::Steps steps(faults_);
  fs::path temp;
  auto fd = posix::create_temp_beside(path, 0600, temp, steps);
  if (!fd) return std::unexpected(SessionError::io(fd.error()));
  std::error_code failed = steps.write_all(fd->get(), bytes);
  if (!failed) failed = fd->close();
  if (!failed) failed = steps.rename(temp, path);
  if (failed) {
    ::unlink(temp.c_str());
    return std::unexpected(SessionError::io(failed));
  }
  return {};
}

std::expected<void, SessionError> DiskFileStore::write_file_extending(const fs::path& path,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     std::size_t unchanged) {
  posix::Fd current(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  // A file that is not as long as the part it is said to hold is written whole.
  if (current.get() < 0 || unchanged > bytes.size() || ::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != unchanged)
    return write_file(path, bytes);
  const posix::Steps steps(faults_);
  fs::path temp;
  auto fd = posix::create_temp_beside(path, 0600, temp, steps);
  if (!fd) return std::unexpected(SessionError::io(fd.error()));
  std::error_code failed = steps.copy_from(current.get(), fd->get(), unchanged);
  if (!failed) failed = steps.write_at(fd->get(), bytes.subspan(unchanged), unchanged);
  if (!failed) failed = fd->close();
  if (!failed) failed = steps.rename(temp, path);
  if (failed) {
    ::unlink(temp.c_str());
    return std::unexpected(SessionError::io(failed));
  }
  return {};
}

void DiskFileStore::remove_file(const fs::path& path) { ::unlink(path.c_str()); }

std::expected<void, std::error_code> DiskFileStore::write_user_file(const fs::path& target,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    const fs::path& keep_folder) {
  return replace_user_file(target, bytes, keep_folder, faults_);
}

std::expected<void, std::error_code> create_new_user_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                          const WriteFaults& faults) {
  if (posix::has_nul(path)) return std::unexpected(posix::make_error_code(posix::FileErrc::NulInPath));
  const posix::Steps steps(faults);
  auto fd = steps.create(path, O_WRONLY | O_EXCL, 0666);
  if (!fd) return std::unexpected(fd.error());
  std::error_code failed = steps.write_all(fd->get(), bytes);
  if (!failed) failed = steps.sync(fd->get());
  if (!failed) failed = fd->close();
  if (failed) {
    ::unlink(path.c_str());
    return std::unexpected(failed);
  }
  return {};
}

std::expected<fs::path, SessionError> DiskFileStore::create_user_file(const fs::path& folder, const std::string& name,
                                                                      std::span<const std::uint8_t> bytes) {
  if (posix::has_nul(folder) || name.find('\0') != std::string::npos)
    return std::unexpected(SessionError::io(posix::make_error_code(posix::FileErrc::NulInPath)));
  const posix::Steps steps(faults_);
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 1; n <= kMaxFreeNameTries; ++n) {
    fs::path path = folder / (n == 1 ? name : base + " " + util::format_int(n) + extension);
    if (taken(path)) continue;
    auto created = create_new_user_file(path, bytes, faults_);
    if (!created) {
      if (created.error() == std::errc::file_exists) continue;
      return std::unexpected(SessionError::io(created.error()));
    }
    return path;
  }
  return std::unexpected(SessionError::io(posix::make_error_code(posix::FileErrc::NoFreeName)));
}

std::expected<void, SessionError> create_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (posix::has_nul(path)) return std::unexpected(SessionError::io(posix::make_error_code(posix::FileErrc::NulInPath)));
  posix::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(SessionError::io(posix::last_error()));
  const posix::Steps steps;
  std::error_code failed = steps.write_all(fd.get(), bytes);
  if (!failed) failed = fd.close();
  if (failed) {
    ::unlink(path.c_str());
    return std::unexpected(SessionError::io(failed));
  }
  return {};
}

std::string path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  if (util::is_valid_utf8(bytes)) return bytes;
  std::string text;
  for (std::size_t pos = 0; pos < bytes.size();) util::append_utf8(text, util::next_code_point(bytes, pos));
  return text;
}

}  // namespace vellum::session
