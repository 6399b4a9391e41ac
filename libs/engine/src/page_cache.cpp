#include "page_cache.hpp"

#include <utility>

namespace vellum::engine {

namespace {
constexpr std::uint64_t kPageOverhead = 256 * 1024;
}  // namespace

pdfium::FPDF_PAGE PageCache::find(const Key& key) {
  PageRef* page = pages_.find(key);
  return page ? page->get() : nullptr;
}

// A page the bounds do not keep closes as it goes.
void PageCache::keep(const Key& key, PageRef page, std::uint64_t bytes) { pages_.insert(key, std::move(page), bytes); }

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
