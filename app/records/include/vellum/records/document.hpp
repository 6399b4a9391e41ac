#pragma once
// The reply of every command that opens or changes a document. Written only, with snake_case
// keys: write_json<DocInfo>, write_json<PageSizeDto> and write_json<std::vector<PageSizeDto>>
// (the page sizes for OCR).

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vellum::records {

struct PageSizeDto {
  float width = 0;   // PDF points, as the rendering engine reports them
  float height = 0;
};

struct DocInfo {
  std::uint64_t handle = 0;  // the handle every later call on the document uses
  std::uint32_t page_count = 0;
  std::vector<PageSizeDto> page_sizes;
  bool can_undo = false;
  bool can_redo = false;
  bool is_dirty = false;
  std::string file_path;
};

}  // namespace vellum::records
