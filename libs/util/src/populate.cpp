/*
 * Asks Linux to fault in the pages of a large buffer in one call before they are written. It is
 * only a hint: the result is ignored, and pages not populated fault in on first write.
 */
#include "vellum/util/populate.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace vellum::util {

namespace {

constexpr std::uintptr_t kPage = 4096;
// Below this a few faults cost less than asking.
constexpr std::size_t kSmallest = 16 * kPage;

}  // namespace

void populate_for_writing(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (data == nullptr || bytes < kSmallest) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The range shrinks inward to whole pages, since madvise needs an aligned start.
  const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
  if (end > begin) static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE));
#else
  static_cast<void>(data);
  static_cast<void>(bytes);
#endif
}

}  // namespace vellum::util
