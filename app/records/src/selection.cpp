// Text selection under a dragged rectangle, as the session's own request and answer:
// read_json<session::TextSelectionRequest>; write_json<session::TextSelection> and
// write_json<std::vector<Rect>> (the quads alone).

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/selection.hpp"

namespace vellum::records::detail {

template <>
struct Describe<session::TextSelectionRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::TextSelectionRequest::handle>("handle"),
      field<&session::TextSelectionRequest::page_index>("pageIndex"),
      field<&session::TextSelectionRequest::x0>("x0"),
      field<&session::TextSelectionRequest::y0>("y0"),
      field<&session::TextSelectionRequest::x1>("x1"),
      field<&session::TextSelectionRequest::y1>("y1"),
  };
  static constexpr RecordInfo info{"struct TextSelectionQuadsRequest", fields};
};

template <>
struct Describe<session::TextSelection> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::TextSelection::quads>("quads"),
      field<&session::TextSelection::text>("text"),
  };
  static constexpr RecordInfo info{"struct TextSelection", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::session::TextSelectionRequest);
VELLUM_RECORDS_WRITER(vellum::session::TextSelection);
VELLUM_RECORDS_WRITER(std::vector<vellum::records::Rect>);
