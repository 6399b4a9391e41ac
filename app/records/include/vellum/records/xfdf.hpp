#pragma once
// XFDF exchange: read_json<ExportXfdfRequest>, <ImportXfdfRequest>; write_json<XfdfExportResult>,
// <XfdfImportResult> (the DocInfo under "document").

#include "vellum/records/codec.hpp"
#include "vellum/session/state.hpp"

#include <cstdint>
#include <string>

namespace vellum::records {

struct ExportXfdfRequest {
  std::uint64_t handle = 0;
  std::string output_path;
};

struct ImportXfdfRequest {
  std::uint64_t handle = 0;
  std::string input_path;
};

struct XfdfExportResult {
  std::string path;            // the request's outputPath
  std::uint64_t exported = 0;  // annotations written
};

struct XfdfImportResult {
  session::DocInfo document;
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;       // of kinds that are not imported
  std::uint64_t out_of_range = 0;  // on pages beyond the last
};

}  // namespace vellum::records
