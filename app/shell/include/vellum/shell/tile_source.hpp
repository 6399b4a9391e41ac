#pragma once
// Where the tile scheme gets its page bitmaps. The shell parses the request path; the source
// renders. Answers may come later and on any thread: the shell finishes the web view's request
// from its main loop, so the window never waits on a render.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vellum::shell {

struct TileRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  std::uint32_t width_px = 0;

  friend bool operator==(const TileRequest&, const TileRequest&) = default;
};

// Raw RGBA, rows top to bottom, packed; pixels->size() must be width * height * 4.
struct TileBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

// A refused render: the HTTP status (404 for engine errors) and the text the page shows.
struct TileFailure {
  unsigned status = 404;
  std::string text;
};

using TileAnswer = std::variant<TileBitmap, TileFailure>;
using TileDone = std::function<void(TileAnswer)>;

class TileSource {
 public:
  virtual ~TileSource() = default;
  // Called on the main loop; must not block it. Calls done exactly once, on any thread.
  virtual void render(const TileRequest& request, TileDone done) = 0;
};

}  // namespace vellum::shell
