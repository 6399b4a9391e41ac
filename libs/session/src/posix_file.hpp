#pragma once
// Small POSIX file helpers behind the session's file store and user-file writer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vellum::session::posix {

namespace fs = std::filesystem;

std::error_code last_error();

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

std::expected<std::vector<std::uint8_t>, std::error_code> read_all(const fs::path& path, bool follow_links);
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes);

// The next value of the process-wide counter of ".vellumcraft-tmp-" files.
std::uint64_t next_temp_counter();
// target + ".vellumcraft-tmp-" + counter.
fs::path temp_path_beside(const fs::path& target, std::uint64_t counter);

// Opens a new temporary file beside target with O_CREAT|O_EXCL|O_NOFOLLOW, moving to the next
// counter value while the name is taken; path receives its name.
std::expected<Fd, std::error_code> create_temp_beside(const fs::path& target, unsigned mode, fs::path& path);

// Best effort: makes a rename in folder durable.
void sync_folder(const fs::path& folder);

}  // namespace vellum::session::posix
