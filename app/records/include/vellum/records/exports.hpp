#pragma once
// Export and conversion: read_json of ExportDocumentRequest, ExportMarkdownRequest (the request
// of export_markdown_cmd and export_text_cmd), ExportPageImagesRequest and
// CreatePdfFromImagesRequest; write_json of ExportedFile, TextExportResult and PageImagesResult.
// The page-image format and the page size of PDFs from pictures travel as the conversion
// library's own enumerations ("png", "jpeg"; "image", "a4", "letter").
//
// CreatePdfFromImagesRequest is read from an object only: imagePaths and outputPath first, then
// pageSize and margin (default 36) from the same object, so an error in either of the first two
// is the one reported whatever the key order.

#include "vellum/convert/from_images.hpp"
#include "vellum/convert/raster.hpp"
#include "vellum/flows/flow.hpp"
#include "vellum/records/codec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum::records {

enum class SheetsBy { Tables, Pages };

struct ExportDocumentRequest {
  std::uint64_t handle = 0;
  std::string output_path;
  std::optional<SheetsBy> sheets_by;  // none: by tables; the array form may end before it
};

struct ExportMarkdownRequest {
  std::uint64_t handle = 0;
  std::string output_path;
  // What happens when output_path is taken: keepBoth (also when the key is absent) writes the
  // first free "<name> 2.md", "<name> 3.md", ... beside it; overwrite replaces it, for a path
  // whose chooser already asked. Read from the object form only.
  flows::OnConflict on_conflict = flows::OnConflict::KeepBoth;
};

struct PageImageOptions {
  convert::PageImageFormat format = convert::PageImageFormat::Png;
  std::uint32_t dpi = 0;
};

struct ExportPageImagesRequest {
  std::uint64_t handle = 0;
  std::string folder;
  std::string stem;
  PageImageOptions options;
};

struct ImagesToPdfRequest {
  convert::ImagePageSize page_size = convert::ImagePageSize::Image;
  float margin = 36;
};

struct CreatePdfFromImagesRequest {
  std::vector<std::string> image_paths;
  std::string output_path;
  ImagesToPdfRequest pages;  // its keys stand in the request's own object
};

// The written path; null from export_xlsx_cmd when there was nothing to put in a sheet.
struct ExportedFile {
  std::optional<std::string> path;
};

struct TextExportResult {
  std::string path;
  std::uint64_t characters = 0;  // code points of the text written; 0 when nothing was written
};

struct PageImagesResult {
  std::string folder;
  std::uint64_t files = 0;  // the images written and kept
  bool stopped = false;     // stopped before the last page (what it wrote kept or removed, as asked)
};

}  // namespace vellum::records
