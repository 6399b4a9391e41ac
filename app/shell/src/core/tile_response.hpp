#pragma once
// The response the tile scheme sends for one answer, built without GTK so the headers can be tested.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/shell/tile_source.hpp"

namespace vellum::shell {

struct TileResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  bool has_content_type = false;                             // "application/octet-stream" on success only
  std::string error_text;                                    // the body of an error response
};

// Every response allows the page's own origin (never "*"). A bitmap whose pixel count does not
// match its size is refused with 500 rather than sent.
TileResponse tile_response(std::string_view page_origin, const TileAnswer& answer);

}  // namespace vellum::shell
