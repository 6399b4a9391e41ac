#pragma once
// Pages kept open after they are drawn: a page drawn again (at another width, after the bitmap
// cache let it go) skips loading and parsing, and Pdfium's decoded images, which belong to the
// page, are used again instead of being decoded anew. At most kMaxPages pages and kMaxBytes of
// what their images take decoded (width x height x 4 of each image on the page, plus a little
// for the page itself), the least recently drawn closed first. Owned by the engine and used on
// the render thread only, so it has no lock; a document's pages go before the document closes.

#include <cstddef>
#include <cstdint>

#include "bounded_cache.hpp"
#include "scoped_handle.hpp"

namespace vellum::engine {

class PageCache {
 public:
  static constexpr std::size_t kMaxPages = 8;
  static constexpr std::uint64_t kMaxBytes = 256ull * 1024 * 1024;

  struct Key {
    std::uint64_t handle = 0;
    std::uint32_t page = 0;
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  explicit PageCache(std::size_t max_pages = kMaxPages, std::uint64_t max_bytes = kMaxBytes)
      : pages_(max_pages, max_bytes) {}

  // The open page, made the most recently used; null when it is not kept.
  pdfium::FPDF_PAGE find(const Key& key);
  // Keeps the page as the most recently used, closing the least recently used until both bounds
  // hold; a page over the byte bound alone is closed at once.
  void keep(const Key& key, PageRef page, std::uint64_t bytes);
  // Closes every kept page of the document.
  void purge(std::uint64_t handle) { pages_.purge(handle); }
  void clear() { pages_.clear(); }

  std::size_t size() const { return pages_.size(); }
  std::uint64_t bytes() const { return pages_.bytes(); }

 private:
  BoundedCache<Key, PageRef> pages_;
};

// What a loaded page's decoded images take, estimated from the images on it.
std::uint64_t estimated_page_bytes(const pdfium::Api& api, pdfium::FPDF_PAGE page);

}  // namespace vellum::engine
