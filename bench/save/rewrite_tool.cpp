// vellum-rewrite IN OUT: reads a file, loads it and writes it out in full, as `qpdf IN OUT` and
// `mutool clean IN OUT` do; the load-and-save benchmark runs it as a whole process beside them.
// The input is mapped, not read into memory of its own, and the written revision the model holds
// is what goes to OUT, as the session loads and saves: no whole copy of either file is made.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "vellum/doc/model.hpp"

namespace {

struct Mapping {
  void* address = MAP_FAILED;
  std::size_t length = 0;
  ~Mapping() {
    if (address != MAP_FAILED) ::munmap(address, length);
  }
};

// The file mapped read-only; empty bytes for an empty file, nullopt when it cannot be mapped.
std::optional<vellum::pdf::FileBytes> map_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  auto mapping = std::make_shared<Mapping>();
  mapping->length = static_cast<std::size_t>(info.st_size);
  if (mapping->length > 0) mapping->address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapping->length == 0) return vellum::pdf::FileBytes();
  if (mapping->address == MAP_FAILED) return std::nullopt;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapping->address), mapping->length);
  return vellum::pdf::FileBytes(std::move(mapping), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellum-rewrite IN OUT\n");
    return 2;
  }
  auto input = map_file(argv[1]);
  if (!input) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto model = vellum::doc::doc_load_shared(std::move(*input));
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().message().c_str());
    return 1;
  }
  auto saved = vellum::doc::doc_save_full_shared(*model);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  const bool written = std::fwrite(saved->data(), 1, saved->size(), out) == saved->size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
