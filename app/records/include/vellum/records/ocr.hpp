#pragma once
// The OCR requests: read_json<OcrDocumentRequest> (back-end OCR of every page) and
// read_json<AddOcrTextLayerRequest> (words recognised in the web page). The pages and words
// travel as the OCR layer's own values (ocr::OcrPageWords with snake_case keys, ocr::OcrWord as
// "OcrWordDto", ocr::OcrCharBox as "OcrCharDto"); a word without "chars" has none. The
// engine's page sizes answer ocr_page_sizes_cmd (write_json<std::vector<engine::PageSize>>).

#include "vellum/ocr/layer.hpp"
#include "vellum/records/codec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum::records {

// dpi and lang are the command's to default (200, "eng"): absent or null is no value, and an
// empty lang stays empty. The array form needs all three elements.
struct OcrDocumentRequest {
  std::uint64_t handle = 0;
  std::optional<std::uint32_t> dpi;
  std::optional<std::string> lang;
};

// One malformed word anywhere refuses the whole request.
struct AddOcrTextLayerRequest {
  std::uint64_t handle = 0;
  std::vector<ocr::OcrPageWords> pages;
};

}  // namespace vellum::records
