#pragma once
// The path of a tile request: /<handle>/<page index>/<width in pixels>.

#include <optional>
#include <string_view>

#include "vellum/shell/tile_source.hpp"

namespace vellum::shell {

inline constexpr std::string_view kMalformedTilePath = "malformed tile request path";

// Parses the path (no query). Leading "/" are skipped; segments after the third are ignored.
// Each number: digits, one optional leading "+", leading zeros allowed, within its type.
std::optional<TileRequest> parse_tile_path(std::string_view path);

}  // namespace vellum::shell
