#pragma once
// The most recently used values under two bounds, a count and a byte total: what the bitmap
// cache and the open-page cache both keep. Inserting evicts the least recently used values until
// both bounds hold; a value over the byte bound alone is not kept (it is dropped at once). Keys
// carry the document's handle so that a document's values can go together. No lock: the owners
// use it on the render thread only.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <utility>

namespace vellum::engine {

template <typename Key, typename Value>
class BoundedCache {
 public:
  BoundedCache(std::size_t max_entries, std::uint64_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // The value under key, made the most recently used; null when absent.
  Value* find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->value;
  }

  void insert(const Key& key, Value value, std::uint64_t bytes) {
    if (auto it = index_.find(key); it != index_.end()) erase(it->second);
    if (bytes > max_bytes_ || max_entries_ == 0) return;
    while (!entries_.empty() && (entries_.size() >= max_entries_ || bytes_ + bytes > max_bytes_))
      erase(std::prev(entries_.end()));
    entries_.push_front(Entry{key, std::move(value), bytes});
    index_[key] = entries_.begin();
    bytes_ += bytes;
  }

  // Drops every value of the document.
  void purge(std::uint64_t handle) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (it->key.handle == handle) erase(it);
      it = next;
    }
  }

  void clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
  }

  std::size_t size() const { return entries_.size(); }
  std::uint64_t bytes() const { return bytes_; }

 private:
  struct Entry {
    Key key;
    Value value;
    std::uint64_t bytes;
  };
  using Order = std::list<Entry>;  // most recently used first

  void erase(typename Order::iterator it) {
    bytes_ -= it->bytes;
    index_.erase(it->key);
    entries_.erase(it);
  }

  std::size_t max_entries_;
  std::uint64_t max_bytes_;
  std::uint64_t bytes_ = 0;
  Order entries_;
  std::map<Key, typename Order::iterator> index_;
};

}  // namespace vellum::engine
