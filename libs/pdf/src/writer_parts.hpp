#pragma once
// What the writer decides that the reading back of a written file (reread.cpp) must know too.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::pdf::detail {

// The second line of a file written without a binary comment of its own.
inline constexpr std::string_view kDefaultBinaryComment = "\xBB\xAD\xC0\xDE";

// Objects to write: not structural, not number 0, one per number (the highest generation).
template <typename Objects>
std::vector<std::pair<ObjectRef, const Object*>> writable(const Objects& objects) {
  std::vector<std::pair<ObjectRef, const Object*>> list;
  list.reserve(objects.size());
  for (const auto& [ref, object] : objects) {
    if (ref.number == 0 || is_structural_object(object)) continue;
    if (!list.empty() && list.back().first.number == ref.number) list.pop_back();
    list.emplace_back(ref, &object);
  }
  return list;
}

// The trailer a section is written with: Size first, as readers expect to see it, then the
// other entries in their order, without Prev (unless kept), XRefStm and a cross-reference
// stream's own keys.
Dictionary trailer_for_section(const Dictionary& trailer, std::uint64_t size, bool keep_prev);

}  // namespace vellum::pdf::detail
