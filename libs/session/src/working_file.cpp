#include "working_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "posix_file.hpp"

namespace vellum::session {

namespace {

using posix::Fd;

// A read-only mapping, unmapped with its last holder.
struct Mapping {
  void* address = nullptr;
  std::size_t length = 0;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping(void* a, std::size_t n) : address(a), length(n) {}
  ~Mapping() { ::munmap(address, length); }
};

std::error_code checked_source(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return posix::last_error();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return posix::make_error_code(posix::FileErrc::NotRegularFile);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes)
    return posix::make_error_code(posix::FileErrc::TooLarge);
  return {};
}

// Copies until the source ends (a file that grows meanwhile is copied on, up to the limit);
// answers the length copied.
std::expected<std::uint64_t, std::error_code> copy_all(int in, int out) {
  std::uint64_t copied = 0;
  bool in_kernel = true;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    if (copied > kMaxDocumentBytes) return std::unexpected(posix::make_error_code(posix::FileErrc::TooLarge));
    ssize_t got = 0;
    if (in_kernel) {
      got = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      // Where the kernel cannot copy between these files, the bytes pass through here.
      if (got < 0 && copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;
        buffer.resize(std::size_t{1} << 20);
        continue;
      }
    } else {
      got = ::read(in, buffer.data(), buffer.size());
      if (got > 0) {
        if (auto failed = posix::Steps().write_all(out, std::span(buffer.data(), static_cast<std::size_t>(got))))
          return std::unexpected(failed);
      }
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix::last_error());
    }
    if (got == 0) return copied;
    copied += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

std::expected<pdf::FileBytes, SessionError> copy_to_working_copy(const std::filesystem::path& source,
                                                                 const std::filesystem::path& working) {
  auto fail = [](std::error_code error) { return std::unexpected(SessionError::io(error)); };
  if (posix::has_nul(source) || posix::has_nul(working)) return fail(posix::make_error_code(posix::FileErrc::NulInPath));
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; the check then refuses it.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) return fail(posix::last_error());
  if (auto refused = checked_source(in.get())) return fail(refused);
  Fd out(::open(working.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(posix::last_error());
  auto remove_and_fail = [&](std::error_code error) {
    ::unlink(working.c_str());
    return fail(error);
  };
  auto length = copy_all(in.get(), out.get());
  if (!length) return remove_and_fail(length.error());
  if (*length == 0) return pdf::FileBytes();
  void* address = ::mmap(nullptr, static_cast<std::size_t>(*length), PROT_READ, MAP_PRIVATE, out.get(), 0);
  if (address == MAP_FAILED) return remove_and_fail(posix::last_error());
  auto mapping = std::make_shared<const Mapping>(address, static_cast<std::size_t>(*length));
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(address), mapping->length);
  return pdf::FileBytes(std::move(mapping), bytes);
}

}  // namespace vellum::session
