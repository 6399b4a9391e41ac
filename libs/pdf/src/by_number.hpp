#pragma once
// When references are best told by number: a slot for every number up to the highest pays where
// the numbers are not far more than the objects, as a file's mostly run from 1 to n.

#include <cstdint>

namespace vellum::pdf::detail {

inline bool numbers_dense(std::uint64_t numbers, std::uint64_t objects) { return numbers <= 4 * objects + 1024; }

}  // namespace vellum::pdf::detail
