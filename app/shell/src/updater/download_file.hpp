#pragma once
// The private file an update package is downloaded into: "package" (mode 0600, created
// exclusively) in a folder of its own (mkdtemp, mode 0700) under the system temporary folder.
// The folder and the file go when the object does.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "updater/update_error.hpp"

namespace vellum::shell::updater {

inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;  // 1 GiB

class DownloadFile {
 public:
  // Fails with Install when the folder or the file cannot be made.
  static std::expected<std::unique_ptr<DownloadFile>, UpdateError> create(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Appends bytes; fails past kMaxPackageBytes (TooLarge) or on a write error (Install).
  std::expected<void, UpdateError> append(std::span<const std::uint8_t> bytes);
  // Flushes what was written to the disk.
  std::expected<void, UpdateError> finish();
  // Removes the folder and the file now (the destructor then has nothing left to do).
  void discard();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  DownloadFile(std::filesystem::path folder, int fd)
      : folder_(std::move(folder)), path_(folder_ / "package"), fd_(fd) {}

  std::filesystem::path folder_;
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace vellum::shell::updater
