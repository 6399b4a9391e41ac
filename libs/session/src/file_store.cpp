// The disk store: working copies (reading, the atomic replacement through an exclusive
// temporary file beside the target, the update added in place, removal), the user's files it
// writes (new ones named only once they are whole), and the private creation of a first
// working copy.

#include "vellum/session/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "in_place.hpp"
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

std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat info {};
  if (posix::has_nul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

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
  posix::Fd current(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  // A file shorter than the part it is said to hold is written whole, and so is one that holds
  // more than that part when the new bytes are more than it too (not one revision of the
  // other).
  if (current.get() < 0 || unchanged > bytes.size() || ::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) < unchanged ||
      (static_cast<std::uint64_t>(info.st_size) > unchanged && bytes.size() > unchanged))
    return write_file(path, bytes);
  const posix::Steps steps(faults_);
  // An earlier revision: the file is cut back to it. A cut either happens or leaves the file.
  if (static_cast<std::uint64_t>(info.st_size) > unchanged) {
    if (auto failed = steps.truncate(current.get(), unchanged)) return std::unexpected(SessionError::io(failed));
    return {};
  }
  // An update: added after the bytes there, and cut off again when it cannot be added whole.
  if (auto failed = steps.write_at(current.get(), bytes.subspan(unchanged), unchanged)) {
    if (posix::Steps().truncate(current.get(), unchanged)) static_cast<void>(write_file(path, bytes.first(unchanged)));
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

namespace {

// An open with O_TMPFILE failing so tells of a file system that makes no unnamed files (older
// kernels take the flag for O_DIRECTORY and answer EISDIR).
bool makes_no_unnamed_files(std::error_code error) {
  return error == std::errc::operation_not_supported || error == std::errc::is_a_directory ||
         error == std::errc::invalid_argument || error == std::errc::function_not_supported;
}

// A link failing so tells of a file system without hard links (EPERM on FAT, for one), or of a
// system without /proc for naming an unnamed file.
bool makes_no_links(std::error_code error) {
  return error == std::errc::operation_not_permitted || error == std::errc::operation_not_supported ||
         error == std::errc::function_not_supported || error == std::errc::cross_device_link ||
         error == std::errc::too_many_links;
}

bool renames_only_over(std::error_code error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
         error == std::errc::operation_not_supported;
}

// A new user's file written whole before it has a name, then named without replacing anything:
// an unnamed file (O_TMPFILE) linked under its name, so a kill leaves nothing at all; where the
// file system makes no unnamed files, a temporary sibling noted in the session's private folder
// (so the next start's sweep removes one a kill left), linked under the name and unlinked, or
// renamed there without replacing. Only a file system with neither links nor such renames has
// the file written under its name directly (created exclusively, as before).
class NewUserFile {
 public:
  // first: the name the file is meant for, beside which a temporary sibling is made. The bytes
  // and the steps must outlive this.
  NewUserFile(fs::path first, std::span<const std::uint8_t> bytes, const fs::path& keep_folder,
              const posix::Steps& steps)
      : first_(std::move(first)), bytes_(bytes), keep_folder_(keep_folder), steps_(steps) {}
  NewUserFile(const NewUserFile&) = delete;
  NewUserFile& operator=(const NewUserFile&) = delete;
  ~NewUserFile() { forget_sibling(); }

  std::error_code write() {
    const fs::path folder = first_.parent_path();
    auto fd = steps_.create_unnamed(folder, 0666);
    if (!fd) return makes_no_unnamed_files(fd.error()) ? write_sibling() : fd.error();
    std::error_code failed = steps_.write_all(fd->get(), bytes_);
    if (!failed) failed = steps_.sync(fd->get());
    if (failed) return failed;
    unnamed_ = std::move(*fd);
    way_ = Way::Unnamed;
    return {};
  }

  // Gives the file the name path, in the folder of the first name; std::errc::file_exists when
  // something is there, and the file may then be given another name.
  std::error_code name(const fs::path& path) {
    if (way_ == Way::Unnamed) {
      const std::error_code refused = steps_.link_unnamed(unnamed_.get(), path);
      if (!refused) return named(path);
      if (refused == std::errc::file_exists) return refused;
      // No /proc to name it through answers ENOENT: the sibling's own errors tell the rest.
      if (!makes_no_links(refused) && refused != std::errc::no_such_file_or_directory) return refused;
      unnamed_.close();
      if (auto failed = write_sibling()) return failed;
    }
    if (way_ == Way::Linked) {
      const std::error_code refused = steps_.link(sibling_, path);
      if (!refused) {
        forget_sibling();
        return named(path);
      }
      if (!makes_no_links(refused)) return refused;
      way_ = Way::Renamed;
    }
    if (way_ == Way::Renamed) {
      const std::error_code refused = steps_.rename_no_replace(sibling_, path);
      if (!refused) {
        sibling_.clear();
        forget_sibling();
        return named(path);
      }
      if (!renames_only_over(refused)) return refused;
      forget_sibling();
      way_ = Way::Direct;
    }
    return write_under(path);
  }

 private:
  enum class Way { Unnamed, Linked, Renamed, Direct };

  std::error_code write_sibling() {
    note_ = note_save_beside(keep_folder_, first_);
    auto fd = posix::create_temp_beside(first_, 0666, sibling_, steps_);
    if (!fd) {
      sibling_.clear();
      return fd.error();
    }
    std::error_code failed = steps_.write_all(fd->get(), bytes_);
    if (!failed) failed = steps_.sync(fd->get());
    if (!failed) failed = fd->close();
    if (failed) return failed;
    way_ = Way::Linked;
    return {};
  }

  std::error_code write_under(const fs::path& path) {
    auto fd = steps_.create(path, O_WRONLY | O_EXCL, 0666);
    if (!fd) return fd.error();
    std::error_code failed = steps_.write_all(fd->get(), bytes_);
    if (!failed) failed = steps_.sync(fd->get());
    if (!failed) failed = fd->close();
    if (failed) {
      ::unlink(path.c_str());
      return failed;
    }
    return named(path);
  }

  std::error_code named(const fs::path& path) {
    posix::sync_folder(path.parent_path());
    return {};
  }

  void forget_sibling() {
    if (!sibling_.empty()) ::unlink(sibling_.c_str());
    sibling_.clear();
    if (note_) ::unlink(note_->c_str());
    note_.reset();
  }

  fs::path first_;
  std::span<const std::uint8_t> bytes_;
  fs::path keep_folder_;
  const posix::Steps& steps_;
  Way way_ = Way::Direct;
  posix::Fd unnamed_;
  fs::path sibling_;
  std::optional<fs::path> note_;
};

}  // namespace

std::expected<void, std::error_code> create_new_user_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                          const WriteFaults& faults, const fs::path& keep_folder) {
  if (posix::has_nul(path)) return std::unexpected(posix::make_error_code(posix::FileErrc::NulInPath));
  if (path.filename().empty()) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  const posix::Steps steps(faults);
  NewUserFile file(path, bytes, keep_folder, steps);
  if (auto failed = file.write()) return std::unexpected(failed);
  if (auto failed = file.name(path)) return std::unexpected(failed);
  return {};
}

std::expected<fs::path, SessionError> DiskFileStore::create_user_file(const fs::path& folder, const std::string& name,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const fs::path& keep_folder) {
  if (posix::has_nul(folder) || name.find('\0') != std::string::npos)
    return std::unexpected(SessionError::io(posix::make_error_code(posix::FileErrc::NulInPath)));
  const posix::Steps steps(faults_);
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  // Written once, whole, then named under the first free name.
  std::optional<NewUserFile> file;
  for (int n = 1; n <= kMaxFreeNameTries; ++n) {
    fs::path path = folder / (n == 1 ? name : base + " " + util::format_int(n) + extension);
    if (taken(path)) continue;
    if (!file) {
      file.emplace(folder / name, bytes, keep_folder, steps);
      if (auto failed = file->write()) return std::unexpected(SessionError::io(failed));
    }
    const std::error_code refused = file->name(path);
    if (!refused) return path;
    if (refused != std::errc::file_exists) return std::unexpected(SessionError::io(refused));
  }
  return std::unexpected(SessionError::io(posix::make_error_code(posix::FileErrc::NoFreeName)));
}

std::expected<void, SessionError> create_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (posix::has_nul(path))
    return std::unexpected(SessionError::io(posix::make_error_code(posix::FileErrc::NulInPath)));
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
