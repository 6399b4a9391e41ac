// Working copies on disk: reading, the atomic replacement through an exclusive temporary file
// beside the target, removal, and the private creation of a first working copy.

#include "vellum/session/file_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix_file.hpp"
#include "vellum/util/text.hpp"

namespace vellum::session {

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
  fs::path temp;
  auto fd = posix::create_temp_beside(path, 0600, temp);
  if (!fd) return std::unexpected(SessionError::io(fd.error()));
  std::error_code failed = posix::write_all(fd->get(), bytes);
  if (!failed) failed = fd->close();
  if (!failed && ::rename(temp.c_str(), path.c_str()) != 0) failed = posix::last_error();
  if (failed) {
    ::unlink(temp.c_str());
    return std::unexpected(SessionError::io(failed));
  }
  return {};
}

void DiskFileStore::remove_file(const fs::path& path) { ::unlink(path.c_str()); }

std::expected<void, SessionError> create_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  posix::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(SessionError::io(posix::last_error()));
  std::error_code failed = posix::write_all(fd.get(), bytes);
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
