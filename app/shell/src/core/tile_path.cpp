/*
 * Turns a tile path into three bounded numbers: the text is cut at slashes into at most three
 * views, each is parsed, and one bad number rejects the whole path.
 */
#include "core/tile_path.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace vellum::shell {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the next value can neither wrap nor pass max: with max
    // 4294967295 and value 429496729, digit 5 is accepted and digit 6 refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<TileRequest> parse_tile_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> segments;
  while (segments.size() < 3) {
    const auto slash = path.find('/');
    // Without a slash this takes the whole rest, so "/7/0" ends with two segments and is refused.
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (segments.size() < 3) return std::nullopt;
  constexpr auto kU32 = std::numeric_limits<std::uint32_t>::max();
  const auto handle = parse_number(segments[0], std::numeric_limits<std::uint64_t>::max());
  const auto page = parse_number(segments[1], kU32);
  const auto width = parse_number(segments[2], kU32);
  if (!handle || !page || !width) return std::nullopt;
  return TileRequest{*handle, static_cast<std::uint32_t>(*page), static_cast<std::uint32_t>(*width)};
}

}  // namespace vellum::shell
