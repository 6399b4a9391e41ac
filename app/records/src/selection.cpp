// Text selection under a dragged rectangle, as the session's own request and answer:
// read_json<services::TextSelectionRequest>; write_json<services::TextSelection> and
// write_json<std::vector<Rect>> (the quads alone).

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/selection.hpp"

namespace vellum::records::detail {

// The rectangle arrives as four separate numbers rather than one array. Nothing in the table puts
// the corners in order, so x0 may be greater than x1 in what the session receives.
template <>
struct Describe<services::TextSelectionRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::TextSelectionRequest::handle>("handle"),
      field<&services::TextSelectionRequest::page_index>("pageIndex"),
      field<&services::TextSelectionRequest::x0>("x0"),
      field<&services::TextSelectionRequest::y0>("y0"),
      field<&services::TextSelectionRequest::x1>("x1"),
      field<&services::TextSelectionRequest::y1>("y1"),
  };
  // The wire name differs from the C++ type. Refusals and the generated TypeScript interface both
  // say TextSelectionQuadsRequest, so changing this string changes both.
  static constexpr RecordInfo info{"struct TextSelectionQuadsRequest", fields};
};

template <>
struct Describe<services::TextSelection> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::TextSelection::quads>("quads"),
      field<&services::TextSelection::text>("text"),
  };
  static constexpr RecordInfo info{"struct TextSelection", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::services::TextSelectionRequest);
VELLUM_RECORDS_WRITER(vellum::services::TextSelection);
// Rects go out as arrays of four numbers, so this writes an array of arrays, and `[]` when there
// are no quads.
VELLUM_RECORDS_WRITER(std::vector<vellum::records::Rect>);
