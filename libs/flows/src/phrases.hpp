#pragma once
// Counted nouns, as the step sentences and the redaction summary write them: "1 page", "3 pages".

#include <cstdint>
#include <string>
#include <string_view>

#include "vellum/util/numbers.hpp"

namespace vellum::flows::phrases {

struct Noun {
  std::string_view one;
  std::string_view many;
};

inline std::string count_phrase(std::uint64_t count, const Noun& noun) {
  if (count == 1) return "1 " + std::string(noun.one);
  return util::format_uint(count) + " " + std::string(noun.many);
}

}  // namespace vellum::flows::phrases
