#include "working_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "posix_file.hpp"

namespace vellum::session {

namespace {

using posix::Fd;

// Room after the file for the updates of a session's edits, reserved, not taken: memory is
// used only as updates are written into it.
constexpr std::size_t kMinimumRoom = std::size_t{64} << 20;

// A private mapping of the file with room for updates after it, and the file itself; unmapped
// and closed with its last holder. Writes never reach the file (the mapping is private), and
// only the room past the file's bytes is ever written.
struct Mapping {
  void* address = nullptr;
  std::size_t length = 0;  // the whole reserved range
  std::uint64_t file_length = 0;  // the file's bytes when it was mapped
  Fd file;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping(void* a, std::size_t n, std::uint64_t bytes, Fd fd) : address(a), length(n), file_length(bytes), file(std::move(fd)) {}
  ~Mapping() { ::munmap(address, length); }

  // The mapped bytes read through the file instead, into memory of the caller's. Only those:
  // updates are added to the file in place after them, and a later revision may cut them off
  // and add others, which are not the bytes of every revision in this mapping.
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (offset > file_length || into.size() > file_length - offset) return false;
    return posix::read_exactly(file.get(), offset, into);
  }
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
// answers the length copied. As cheaply as the file systems allow: a clone that shares the
// source's blocks, else a copy inside the kernel, else (between file systems, where the kernel
// answers EXDEV: a document on the disk, its copy in a memory file system) the kernel's send
// from file to file, else through a buffer here, each chunk written after the ones before.
std::expected<std::uint64_t, std::error_code> copy_all(int in, int out) {
  if (::ioctl(out, FICLONE, in) == 0) {
    struct stat info {};
    if (::fstat(out, &info) != 0) return std::unexpected(posix::last_error());
    if (static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes)
      return std::unexpected(posix::make_error_code(posix::FileErrc::TooLarge));
    return static_cast<std::uint64_t>(info.st_size);
  }
  enum class Way { Range, Send, Buffer };
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  std::uint64_t copied = 0;
  Way way = Way::Range;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    if (copied > kMaxDocumentBytes) return std::unexpected(posix::make_error_code(posix::FileErrc::TooLarge));
    ssize_t got = 0;
    // Both descriptors' positions stand after the bytes copied so far, where the next way of
    // copying goes on.
    if (way == Way::Range) {
      got = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (got < 0 && posix::kernel_cannot_copy(errno)) {
        way = Way::Send;
        continue;
      }
    } else if (way == Way::Send) {
      got = ::sendfile(out, in, nullptr, kChunk);
      if (got < 0 && posix::kernel_cannot_copy(errno)) {
        way = Way::Buffer;
        buffer.resize(std::size_t{1} << 20);
        continue;
      }
    } else {
      got = ::read(in, buffer.data(), buffer.size());
      if (got > 0) {
        if (auto failed = posix::Steps().write_at(out, std::span(buffer.data(), static_cast<std::size_t>(got)), copied))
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

// The copy is mapped over its whole length: a copy shorter than that would end the process at
// the first read past its end, and one that differs from the source in length is not its copy.
std::error_code checked_copy(int in, int out, std::uint64_t length) {
  struct stat source {};
  struct stat copy {};
  if (::fstat(in, &source) != 0 || ::fstat(out, &copy) != 0) return posix::last_error();
  if (static_cast<std::uint64_t>(copy.st_size) != length || static_cast<std::uint64_t>(source.st_size) != length)
    return posix::make_error_code(posix::FileErrc::CopyNotWhole);
  return {};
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
  if (auto short_copy = checked_copy(in.get(), out.get(), *length)) return remove_and_fail(short_copy);
  if (*length == 0) return pdf::FileBytes();
  const std::size_t size = static_cast<std::size_t>(*length);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t file_pages = (size + page - 1) / page * page;
  const std::size_t room = std::max(kMinimumRoom, size / 4);
  // The whole range first, as memory of its own; then the file over its start. Its last page
  // holds zeros past the end, where the first update begins.
  void* address = ::mmap(nullptr, file_pages + room, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (address == MAP_FAILED) return remove_and_fail(posix::last_error());
  auto mapping = std::make_shared<Mapping>(address, file_pages + room, *length, std::move(out));
  if (::mmap(address, file_pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, mapping->file.get(), 0) == MAP_FAILED)
    return remove_and_fail(posix::last_error());
  pdf::FileBytes::ReadAside read_aside = [mapping](std::uint64_t offset, std::span<std::uint8_t> into) {
    return mapping->read(offset, into);
  };
  auto* data = static_cast<std::uint8_t*>(address);
  return pdf::FileBytes::with_room(std::move(mapping), data, size, file_pages + room, std::move(read_aside));
}

}  // namespace vellum::session
