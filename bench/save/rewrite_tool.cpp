// vellum-rewrite IN OUT: reads a file, loads it and writes it out in full, as `qpdf IN OUT` and
// `mutool clean IN OUT` do; the load-and-save benchmark runs it as a whole process beside them.
// The input is mapped, not read into memory of its own, and read aside (pread) where the model
// reads it in bulk; the save streams the new file to OUT as it is written, and the model then
// holds a mapping of OUT as its revision, as the session loads and saves: no whole copy of
// either file is made.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "vellum/doc/model.hpp"

namespace {

struct Mapping {
  int fd = -1;
  void* address = MAP_FAILED;
  std::size_t length = 0;
  ~Mapping() {
    if (address != MAP_FAILED) ::munmap(address, length);
    if (fd >= 0) ::close(fd);
  }
};

bool read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The file at fd mapped read-only and read aside through the descriptor, which the mapping keeps
// open; empty bytes for an empty file, nullopt when it cannot be mapped.
std::optional<vellum::pdf::FileBytes> map_fd(int fd) {
  auto mapping = std::make_shared<Mapping>();
  mapping->fd = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  mapping->length = static_cast<std::size_t>(info.st_size);
  if (mapping->length == 0) return vellum::pdf::FileBytes();
  mapping->address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping->address == MAP_FAILED) return std::nullopt;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapping->address), mapping->length);
  const std::size_t length = mapping->length;
  auto read_aside = [fd, length](std::uint64_t offset, std::span<std::uint8_t> into) {
    return offset <= length && into.size() <= length - offset && read_at(fd, offset, into);
  };
  return vellum::pdf::FileBytes(std::move(mapping), bytes, read_aside);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellum-rewrite IN OUT\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  auto input = in >= 0 ? map_fd(in) : std::nullopt;
  if (!input) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto model = vellum::doc::doc_load_shared(std::move(*input));
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().message().c_str());
    return 1;
  }
  const int out = ::open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  bool out_owned = true;
  vellum::doc::FullSaveTarget target{[out](std::span<const std::uint8_t> piece) { return write_all(out, piece); },
                                     [out, &out_owned]() -> std::optional<vellum::pdf::FileBytes> {
                                       out_owned = false;  // the mapping closes it
                                       return map_fd(out);
                                     }};
  auto saved = vellum::doc::doc_save_full_into(*model, target);
  if (out_owned) ::close(out);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    return 1;
  }
  return 0;
}
