#include "render_cache.hpp"

#include <utility>

namespace vellum::engine {

namespace {
std::uint64_t byte_size(const RenderedPage& page) { return static_cast<std::uint64_t>(page.pixels.size()); }
}  // namespace

std::shared_ptr<const RenderedPage> RenderCache::find(const RenderKey& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->page;
}

void RenderCache::insert(const RenderKey& key, std::shared_ptr<const RenderedPage> page) {
  if (auto it = index_.find(key); it != index_.end()) erase(it->second);
  std::uint64_t size = byte_size(*page);
  if (size > max_bytes_ || max_entries_ == 0) return;
  while (!entries_.empty() && (entries_.size() >= max_entries_ || bytes_ + size > max_bytes_))
    erase(std::prev(entries_.end()));
  entries_.push_front({key, std::move(page)});
  index_[key] = entries_.begin();
  bytes_ += size;
}

void RenderCache::purge(std::uint64_t handle) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->key.handle == handle) erase(it);
    it = next;
  }
}

void RenderCache::clear() {
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

void RenderCache::erase(Order::iterator it) {
  bytes_ -= byte_size(*it->page);
  index_.erase(it->key);
  entries_.erase(it);
}

}  // namespace vellum::engine
