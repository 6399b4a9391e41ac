// Drawing order and reading order of right-to-left text.

#include "bidi.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "text_helpers.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::textedit {
namespace {

bool any_right_to_left(const std::vector<char32_t>& chars) {
  for (char32_t c : chars)
    if (pagetext::is_right_to_left(c)) return true;
  return false;
}

// The text's characters taken in the order `reorder` gives, or the text itself when that keeps
// them in place (nothing reads right to left, or the algorithm failed), its bytes as given.
std::string reordered(std::string_view text, std::vector<std::uint32_t> (*reorder)(std::span<const char32_t>)) {
  const std::vector<char32_t> chars = code_points(text);
  if (!any_right_to_left(chars)) return std::string(text);
  const std::vector<std::uint32_t> order = reorder(chars);
  if (std::is_sorted(order.begin(), order.end())) return std::string(text);
  std::vector<char32_t> out;
  out.reserve(chars.size());
  for (std::uint32_t index : order) out.push_back(chars[index]);
  return utf8_of(out);
}

}  // namespace

std::string reading_order(std::string_view drawn) { return reordered(drawn, &pagetext::logical_order); }

std::string drawing_order(std::string_view read) { return reordered(read, &pagetext::visual_order); }

}  // namespace vellum::textedit
