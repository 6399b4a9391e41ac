// How a loaded page is shown: the one place the engine reads a page's rotation and visible box.
#include "handlers.hpp"

namespace vellum::engine {

PageFrame read_page_frame(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  // Pdfium answers quarter turns, 0 to 3 (-1 for what is not a page), and renders the CropBox
  // cut to the MediaBox (the MediaBox alone without a CropBox, Letter without either).
  const int turns = api.FPDFPage_GetRotation(page);
  pdfium::FS_RECTF box{};
  if (turns < 0 || !api.FPDF_GetPageBoundingBox(page, &box))
    return PageFrame{0, {0, 0, api.FPDF_GetPageWidthF(page), api.FPDF_GetPageHeightF(page)}};
  return util::page_frame(std::int64_t{turns} * 90, util::LtrbRect{box.left, box.top, box.right, box.bottom}.to_rect());
}

EngineResult<PageFrame> page_frame(Engine& engine, DocumentHandle handle, std::uint32_t page_index) {
  const pdfium::Api& api = engine.api();
  return engine.with_document(handle, [&](OpenDocument& document) -> EngineResult<PageFrame> {
    // A page the gate refuses is measured without loading it: its size, as turned, unturned.
    pdfium::FS_SIZEF size{};
    if (page_refusal(document, page_index) &&
        api.FPDF_GetPageSizeByIndexF(document.document, static_cast<int>(page_index), &size))
      return util::page_frame(0, util::Rect{0, 0, size.width, size.height});
    auto page = load_page(api, document, page_index);
    if (!page) return std::unexpected(page.error());
    return read_page_frame(api, page->get());
  });
}

}  // namespace vellum::engine
