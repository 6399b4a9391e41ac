/*
 * Maps a tile answer to a status, headers and error text. The origin header is added before the
 * answer is examined, so errors carry it too; a bitmap must then pass the size check before its
 * own headers are added.
 */
#include "core/tile_response.hpp"

#include <cstdint>

#include "vellum/util/numbers.hpp"

namespace vellum::shell {

TileResponse tile_response(std::string_view page_origin, const TileAnswer& answer) {
  TileResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  if (const auto* bitmap = std::get_if<TileBitmap>(&answer)) {
    // Widened to 64 bits before multiplying; at 4 bytes a pixel, 100 by 50 needs 20000.
    const auto expected = std::uint64_t{bitmap->width} * bitmap->height * 4;
    if (!bitmap->pixels || bitmap->pixels->size() != expected) {
      response.status = 500;
      response.error_text = "the rendered bitmap has the wrong size";
      return response;
    }
    response.headers.emplace_back("Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height");
    response.has_content_type = true;
    response.headers.emplace_back("X-Tile-Width", util::format_uint(bitmap->width));
    response.headers.emplace_back("X-Tile-Height", util::format_uint(bitmap->height));
    return response;
  }
  const auto& failure = std::get<TileFailure>(answer);
  response.status = failure.status;
  response.error_text = failure.text;
  return response;
}

}  // namespace vellum::shell
