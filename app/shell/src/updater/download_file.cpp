/*
 * Holds an update package on disk while it is fetched. create makes the folder and opens the file,
 * append adds each piece within the size limit, finish syncs it, and the destructor removes both
 * through discard. append and finish need the open descriptor, so they have to come before
 * discard.
 */
#include "updater/download_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace vellum::shell::updater {
namespace {

UpdateError failure(const std::string& what) {
  return {UpdateError::Kind::Install, what + ": " + std::generic_category().message(errno)};
}

}  // namespace

std::expected<std::unique_ptr<DownloadFile>, UpdateError> DownloadFile::create(const std::filesystem::path& parent) {
  std::string pattern = (parent / "vellumcraft-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(failure("cannot make a folder for the download"));
  const std::filesystem::path folder(pattern);
  const int fd = ::open((folder / "package").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The error is built before the cleanup, which may change the errno it reads.
    auto error = failure("cannot create the download file");
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);
    return std::unexpected(std::move(error));
  }
  return std::unique_ptr<DownloadFile>(new DownloadFile(folder, fd));
}

DownloadFile::~DownloadFile() { discard(); }

// Can run twice: the descriptor becomes -1 and the folder path empty, so a second run does
// nothing.
void DownloadFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

std::expected<void, UpdateError> DownloadFile::append(std::span<const std::uint8_t> bytes) {
  // Subtracting from the limit cannot wrap, as size_ stays at or below it; a package of exactly 1
  // GiB still fits.
  if (bytes.size() > kMaxPackageBytes - size_) {
    return std::unexpected(UpdateError{UpdateError::Kind::TooLarge, "the update package is larger than 1 GiB"});
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failure("cannot write the download"));
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    written += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return {};
}

std::expected<void, UpdateError> DownloadFile::finish() {
  if (::fsync(fd_) != 0) return std::unexpected(failure("cannot write the download"));
  return {};
}

}  // namespace vellum::shell::updater
