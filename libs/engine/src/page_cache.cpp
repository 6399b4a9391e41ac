#include "page_cache.hpp"

#include <utility>

namespace vellum::engine {

namespace {
constexpr std::uint64_t kPageOverhead = 256 * 1024;
}  // namespace

pdfium::FPDF_PAGE PageCache::find(const Key& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->page.get();
}

void PageCache::keep(const Key& key, PageRef page, std::uint64_t bytes) {
  if (auto it = index_.find(key); it != index_.end()) erase(it->second);
  if (bytes > max_bytes_ || max_pages_ == 0) return;  // page closes as it goes
  while (!entries_.empty() && (entries_.size() >= max_pages_ || bytes_ + bytes > max_bytes_))
    erase(std::prev(entries_.end()));
  entries_.push_front(Entry{key, std::move(page), bytes});
  index_[key] = entries_.begin();
  bytes_ += bytes;
}

void PageCache::purge(std::uint64_t handle) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->key.handle == handle) erase(it);
    it = next;
  }
}

void PageCache::clear() {
  index_.clear();
  entries_.clear();
  bytes_ = 0;
}

void PageCache::erase(Order::iterator it) {
  bytes_ -= it->bytes;
  index_.erase(it->key);
  entries_.erase(it);
}

std::uint64_t estimated_page_bytes(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  std::uint64_t bytes = kPageOverhead;
  const int count = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i);
    if (!object || api.FPDFPageObj_GetType(object) != pdfium::kPageObjImage) continue;
    pdfium::FPDF_IMAGEOBJ_METADATA metadata{};
    // Without the page Pdfium answers the size alone, reading nothing of the image's data.
    if (api.FPDFImageObj_GetImageMetadata(object, nullptr, &metadata))
      bytes += static_cast<std::uint64_t>(metadata.width) * metadata.height * 4;
  }
  return bytes;
}

}  // namespace vellum::engine
