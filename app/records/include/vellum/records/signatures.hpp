#pragma once
// Signatures: read_json<OutlineTypedSignatureRequest>, <AddVectorSignatureRequest>,
// <AddImageSignatureRequest>; read_json and write_json<annot::VectorSignatureDto> (the typed outline, also read
// inside the vector request) and the listing as the session's own values
// (write_json<services::SignatureInfo> and <std::vector<services::SignatureInfo>>), every key
// written, a text without a value as null.
//
// The two stamp requests may end their array form before their optional fields (colour,
// contents, modified); the too-short text still names all their fields ("... with 7 elements").

#include "vellum/annot/signature.hpp"
#include "vellum/records/codec.hpp"
#include "vellum/util/rect.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vellum::records {

struct OutlineTypedSignatureRequest {
  std::string font_base64;  // the font file, standard Base64 with padding
  std::string text;
};

struct AddVectorSignatureRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  util::Rect rect;
  annot::VectorSignatureDto signature;
  std::optional<Color> color;  // none: black
  std::optional<std::string> contents;
  std::optional<std::string> modified;
};

struct AddImageSignatureRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  util::Rect rect;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba_base64;  // width x height x 4 bytes once decoded
  std::optional<std::string> contents;
  std::optional<std::string> modified;
};

}  // namespace vellum::records
