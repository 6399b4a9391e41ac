/*
 * Finds and stores shared page bitmaps, charging each its pixel bytes.
 */
#include "render_cache.hpp"

#include <utility>

namespace vellum::engine {

std::shared_ptr<const RenderedPage> RenderCache::find(const RenderKey& key) {
  auto* page = pages_.find(key);
  return page ? *page : nullptr;
}

void RenderCache::insert(const RenderKey& key, std::shared_ptr<const RenderedPage> page) {
  // Read before the move below, which leaves page null.
  const auto bytes = static_cast<std::uint64_t>(page->pixels.size());
  pages_.insert(key, std::move(page), bytes);
}

}  // namespace vellum::engine
