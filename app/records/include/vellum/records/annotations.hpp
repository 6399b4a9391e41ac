#pragma once
// Annotations: read_json<AddAnnotationRequest>, <DeleteAnnotationRequest>,
// <FlattenDocumentRequest>, <RemoveMarkupRequest>; write_json<FlattenResult>,
// <RemoveMarkupResult>, and the listing as the session's own values
// (write_json<services::AnnotationSummary>, <std::vector<services::AnnotationSummary>> and, one
// list per page, <std::vector<std::vector<services::AnnotationSummary>>>).
//
// AnnotationInput is tagged "kind" ("highlight", "underline", "strikeOut", "freeText", "ink",
// "square", "circle"): {"kind": "square", "lineWidth": 2, "fill": null} or ["freeText", "Note",
// 12]; inside its payload an array longer than its type is refused ("invalid length 5,
// expected 4 elements in sequence"). A summary's link is written {"kind":"uri","uri":...} or
// {"kind":"page","pageIndex":3}, and left out when the annotation has none; its contents are
// written as null when it has none. The results carry the DocInfo under "document".

#include "vellum/records/codec.hpp"
#include "vellum/session/state.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellum::records {

using InkPoint = std::array<float, 2>;

struct HighlightInput {
  std::vector<Rect> quads;
};
struct UnderlineInput {
  std::vector<Rect> quads;
};
struct StrikeOutInput {
  std::vector<Rect> quads;
};
struct FreeTextInput {
  std::string text;
  float font_size = 0;
};
struct InkInput {
  std::vector<std::vector<InkPoint>> strokes;
};
struct SquareInput {
  float line_width = 0;
  std::optional<Color> fill;
};
struct CircleInput {
  float line_width = 0;
  std::optional<Color> fill;
};

struct AnnotationInput {
  std::variant<HighlightInput, UnderlineInput, StrikeOutInput, FreeTextInput, InkInput, SquareInput, CircleInput> value;
};

struct AddAnnotationRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  Rect rect{};
  Color color{};
  float opacity = 0;
  std::optional<std::string> contents;  // the array form needs its element (null for none)
  AnnotationInput annotation;
  std::optional<std::string> modified;  // the array form may end before it
};

struct DeleteAnnotationRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  // Object number and generation, each read as a u32 (a generation above 65535 names no
  // annotation, which the delete answers).
  std::array<std::uint32_t, 2> annotation_id{};
};

// Both flags required, as JSON booleans.
struct FlattenDocumentRequest {
  std::uint64_t handle = 0;
  bool annotations = false;
  bool form_fields = false;
};

struct FlattenResult {
  session::DocInfo document;
  std::uint64_t flattened = 0;
  std::uint64_t skipped = 0;
  std::uint64_t popups_removed = 0;
};

struct RemoveMarkupRequest {
  std::uint64_t handle = 0;
};

struct RemoveMarkupResult {
  session::DocInfo document;
  std::uint64_t annotations = 0;
  std::uint64_t layers = 0;
};

}  // namespace vellum::records
