#pragma once
// The document-wide tools. The compression and protection requests and the replies of the
// survey, the compression and the properties travel as the session's own values
// (services::CompressRequest as CompressDocumentRequest, services::EncryptRequest as
// EncryptDocumentRequest with the keys of EncryptChoices beside its own, CompressResult,
// ImageSurvey, DocumentProperties); this header holds the records that have no session value:
// the stamping requests, whose names and pictures the commands turn into the stamps
// library's values, the properties change, and the protection's reply.
//
// Defaults: a CompressDocumentRequest without preset is "lossless"; an EncryptDocumentRequest
// without ownerPassword has the empty one and each absent allow flag is true; an
// ApplyWatermarkRequest without density has 1.0; the four texts of SetDocumentPropertiesRequest
// are empty when absent. Null is refused for every key with a default.

#include "vellum/records/codec.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum::records {

struct EncryptResult {
  std::uint64_t bytes = 0;  // the size of the protected file written
};

// Every key but pages is required; anchor and font are any text (unknown names fall back
// where the label is stamped).
struct NumberPagesRequest {
  std::uint64_t handle = 0;
  std::string prefix;
  std::string suffix;
  std::uint64_t start_at = 0;
  std::uint64_t digits = 0;  // read as usize
  std::string anchor;
  std::string font;
  float font_size = 0;
  std::array<float, 3> color{};
  float opacity = 0;
  float margin = 0;
  std::optional<std::vector<std::uint32_t>> pages;
};

// The three logo keys go together; the command checks that, the reader takes any of them.
struct ApplyWatermarkRequest {
  std::uint64_t handle = 0;
  std::string text;
  std::string location;
  std::uint16_t orientation_deg = 0;
  float opacity = 0;
  float text_scale = 0;
  float density = 1;
  std::optional<std::string> logo_rgba_base64;
  std::optional<std::uint32_t> logo_width;
  std::optional<std::uint32_t> logo_height;
  std::optional<std::vector<std::uint32_t>> pages;
};

// All four texts are applied: one that is absent or blank removes its entry.
struct SetDocumentPropertiesRequest {
  std::uint64_t handle = 0;
  std::string title;
  std::string author;
  std::string subject;
  std::string keywords;
};

}  // namespace vellum::records
