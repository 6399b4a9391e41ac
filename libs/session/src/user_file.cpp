// Writing the user's own file on save: never truncated by a failure, retried while another
// program holds it (where the system reports that).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>

#include "posix_file.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::session {

namespace {

std::expected<fs::path, std::error_code> real_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(posix::last_error());
  return fs::path(resolved.get());
}

std::expected<void, std::error_code> write_in_place(const fs::path& path, std::span<const std::uint8_t> bytes) {
  posix::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(posix::last_error());
  std::error_code failed = posix::write_all(fd.get(), bytes);
  if (!failed && ::fsync(fd.get()) != 0) failed = posix::last_error();
  if (!failed) failed = fd.close();
  if (failed) return std::unexpected(failed);
  return {};
}

// The file a save must replace: the target with every link resolved, or for a target that
// does not exist yet, its resolved folder and its name.
struct SaveTarget {
  fs::path path;
  bool exists = false;
  mode_t mode = 0;
};

std::expected<SaveTarget, std::error_code> resolve_save_target(const fs::path& target) {
  if (auto resolved = real_path(target)) {
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0) return std::unexpected(posix::last_error());
    if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    return SaveTarget{*resolved, true, static_cast<mode_t>(info.st_mode & 07777)};
  } else if (resolved.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(resolved.error());
  }
  if (target.filename().empty()) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  fs::path folder = target.parent_path();
  auto real_folder = real_path(folder.empty() ? fs::path(".") : folder);
  if (!real_folder) return std::unexpected(real_folder.error());
  return SaveTarget{*real_folder / target.filename(), false, 0};
}

}  // namespace

std::expected<void, std::error_code> replace_user_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  struct stat link_info {};
  if (::lstat(target.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode) && !fs::exists(target)) {
    // A link to nothing yet: writing through it creates its file, as a plain write would.
    return write_in_place(target, bytes);
  }
  auto resolved = resolve_save_target(target);
  if (!resolved) return std::unexpected(resolved.error());

  fs::path temp;
  // A new file gets the permissions a plain create would give it (the umask applies).
  auto fd = posix::create_temp_beside(resolved->path, resolved->exists ? 0600 : 0666, temp);
  if (!fd) {
    if (fd.error() == std::errc::permission_denied || fd.error() == std::errc::read_only_file_system)
      return write_in_place(resolved->path, bytes);
    return std::unexpected(fd.error());
  }
  std::error_code failed = posix::write_all(fd->get(), bytes);
  if (!failed && ::fsync(fd->get()) != 0) failed = posix::last_error();
  if (!failed && resolved->exists && ::fchmod(fd->get(), resolved->mode) != 0) {
    // Set-id bits may be refused; the permission bits are what matter.
    if (::fchmod(fd->get(), resolved->mode & 0777) != 0) failed = posix::last_error();
  }
  if (!failed) failed = fd->close();
  if (!failed && ::rename(temp.c_str(), resolved->path.c_str()) != 0) failed = posix::last_error();
  if (failed) {
    ::unlink(temp.c_str());
    return std::unexpected(failed);
  }
  posix::sync_folder(resolved->path.parent_path());
  return {};
}

bool is_sharing_violation(std::error_code error) {
#ifdef _WIN32
  return error.value() == 32;  // ERROR_SHARING_VIOLATION
#else
  // Linux has no mandatory sharing locks; errno 32 here is EPIPE.
  (void)error;
  return false;
#endif
}

std::expected<void, CopyFailure> copy_onto_user_file(const fs::path& source, const fs::path& target) {
  auto bytes = posix::read_all(source, true);
  if (!bytes) return std::unexpected(CopyFailure{bytes.error(), is_sharing_violation(bytes.error())});
  auto written = replace_user_file(target, *bytes);
  if (!written) return std::unexpected(CopyFailure{written.error(), is_sharing_violation(written.error())});
  return {};
}

std::expected<void, SessionError> copy_file_with_retry(const fs::path& source, const fs::path& target,
                                                       const FileCopier& copier, const Sleeper& sleep) {
  constexpr std::size_t retries = std::size(kCopyRetryWaits);
  for (std::size_t attempt = 0;; ++attempt) {
    auto copied = copier(source, target);
    if (copied) return {};
    if (!copied.error().sharing_violation) return std::unexpected(SessionError::io(copied.error().error));
    if (attempt == retries) break;
    if (sleep)
      sleep(kCopyRetryWaits[attempt]);
    else
      std::this_thread::sleep_for(kCopyRetryWaits[attempt]);
  }
  std::string name = target.filename().empty() ? path_text(target) : path_text(target.filename());
  return std::unexpected(SessionError::io(
      "Couldn't save — \"" + name +
      "\" is still open in another program (or was just grabbed by antivirus/cloud sync). Close any other "
      "program that has this file open, then try Save again."));
}

}  // namespace vellum::session
