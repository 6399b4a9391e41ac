#pragma once
// The render cache: the most recently used page bitmaps, at most 64 of them and at most 512 MiB
// of pixels, keyed by (handle, page index, requested width). Owned by the request loop and used
// only on the render thread, so it has no lock; the bitmaps it shares are never written.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bounded_cache.hpp"
#include "vellum/engine/types.hpp"

namespace vellum::engine {

struct RenderKey {
  std::uint64_t handle = 0;
  std::uint32_t page = 0;
  std::uint32_t width = 0;  // as requested, before the pixel limit
  friend auto operator<=>(const RenderKey&, const RenderKey&) = default;
};

class RenderCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::uint64_t kMaxBytes = 512ull * 1024 * 1024;

  explicit RenderCache(std::size_t max_entries = kMaxEntries, std::uint64_t max_bytes = kMaxBytes)
      : pages_(max_entries, max_bytes) {}

  // The bitmap under key, made the most recently used; null when absent.
  std::shared_ptr<const RenderedPage> find(const RenderKey& key);
  // Stores the bitmap as the most recently used, evicting the least recently used entries
  // until both bounds hold. A bitmap larger than the byte bound alone is not stored.
  void insert(const RenderKey& key, std::shared_ptr<const RenderedPage> page);
  // Drops every entry of the handle.
  void purge(std::uint64_t handle) { pages_.purge(handle); }
  void clear() { pages_.clear(); }

  std::size_t size() const { return pages_.size(); }
  std::uint64_t bytes() const { return pages_.bytes(); }

 private:
  BoundedCache<RenderKey, std::shared_ptr<const RenderedPage>> pages_;
};

}  // namespace vellum::engine
