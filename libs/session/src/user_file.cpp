// Writing the user's own file on save: never torn by a failure, retried while another program
// holds it (where the system reports that); the stale temporary siblings of killed saves.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "in_place.hpp"
#include "posix_file.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::session {

namespace {

std::expected<fs::path, std::error_code> real_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(posix::last_error());
  return fs::path(resolved.get());
}

// Opens the user's file for an in-place write; only a regular file is written so.
std::expected<posix::Fd, std::error_code> open_for_in_place(const fs::path& path, bool create,
                                                            const posix::Steps& steps) {
  std::expected<posix::Fd, std::error_code> fd;
  if (create) {
    fd = steps.create(path, O_RDWR | O_NOCTTY | O_NONBLOCK, 0666);
    if (!fd) return fd;
  } else {
    fd = posix::Fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd->get() < 0) return std::unexpected(posix::last_error());
  }
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(posix::last_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(posix::make_error_code(posix::FileErrc::NotRegularFile));
  return fd;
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
    // A pipe, a device or a socket is never replaced by a file, nor written to.
    if (!S_ISREG(info.st_mode)) return std::unexpected(posix::make_error_code(posix::FileErrc::NotRegularTarget));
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

bool folder_refuses_new_files(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

}  // namespace

std::expected<void, std::error_code> replace_user_file(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                       const fs::path& keep_folder, const WriteFaults& faults) {
  if (posix::has_nul(target)) return std::unexpected(posix::make_error_code(posix::FileErrc::NulInPath));
  const posix::Steps steps(faults);
  struct stat link_info {};
  struct stat followed {};
  // A loop of links answers ELOOP from the resolution below, as any command does.
  if (::lstat(target.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode) &&
      ::stat(target.c_str(), &followed) != 0 && errno == ENOENT) {
    // A link to nothing yet: writing through it creates its file, as a plain write would.
    auto fd = open_for_in_place(target, true, steps);
    if (!fd) return std::unexpected(fd.error());
    const fs::path made = real_path(target).value_or(target);
    return write_in_place(fd->get(), made, bytes, keep_folder, steps);
  }
  auto resolved = resolve_save_target(target);
  if (!resolved) return std::unexpected(resolved.error());
  posix::remove_stale_siblings(resolved->path);
  // Removed once the write is over, however it ends; left only by a process that dies meanwhile.
  const std::optional<fs::path> note = note_save_beside(keep_folder, resolved->path);
  auto over = [&note](std::expected<void, std::error_code> result) {
    if (note) ::unlink(note->c_str());
    return result;
  };
  auto write_over = [&]() -> std::expected<void, std::error_code> {
    auto in_place = open_for_in_place(resolved->path, false, steps);
    if (!in_place) return over(std::unexpected(in_place.error()));
    return over(write_in_place(in_place->get(), resolved->path, bytes, keep_folder, steps));
  };
  fs::path temp;
  // A new file gets the permissions a plain create would give it (the umask applies).
  auto fd = posix::create_temp_beside(resolved->path, resolved->exists ? 0600 : 0666, temp, steps);
  if (!fd) {
    if (!resolved->exists || !folder_refuses_new_files(fd.error())) return over(std::unexpected(fd.error()));
    return write_over();
  }
  std::error_code failed = steps.write_all(fd->get(), bytes);
  if (!failed) failed = steps.sync(fd->get());
  if (!failed && resolved->exists && ::fchmod(fd->get(), resolved->mode) != 0) {
    // Set-id bits may be refused; the permission bits are what matter.
    if (::fchmod(fd->get(), resolved->mode & 0777) != 0) failed = posix::last_error();
  }
  if (!failed) failed = fd->close();
  if (failed) {
    ::unlink(temp.c_str());
    return over(std::unexpected(failed));
  }
  if (auto refused = steps.rename(temp, resolved->path)) {
    ::unlink(temp.c_str());
    // A file mounted on its own (a bind mount of one file, as containers give) cannot be
    // renamed over: it is written in place instead.
    if (resolved->exists && (refused == std::errc::device_or_resource_busy || refused == std::errc::cross_device_link))
      return write_over();
    return over(std::unexpected(refused));
  }
  posix::sync_folder(resolved->path.parent_path());
  return over({});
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

FileCopier user_file_copier(FileStore& store, const fs::path& keep_folder) {
  return [&store, keep_folder](const fs::path& source, const fs::path& target) -> std::expected<void, CopyFailure> {
    auto bytes = posix::read_all(source, true);
    if (!bytes) return std::unexpected(CopyFailure{bytes.error(), is_sharing_violation(bytes.error())});
    auto written = store.write_user_file(target, *bytes, keep_folder);
    if (!written) return std::unexpected(CopyFailure{written.error(), is_sharing_violation(written.error())});
    return {};
  };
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
