#include "vellum/records/selection.hpp"

#include "engine.hpp"
#include "instantiate.hpp"

namespace vellum::records::detail {

template <>
struct Describe<TextSelectionQuadsRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&TextSelectionQuadsRequest::handle>("handle"),
      field<&TextSelectionQuadsRequest::page_index>("pageIndex"),
      field<&TextSelectionQuadsRequest::x0>("x0"),
      field<&TextSelectionQuadsRequest::y0>("y0"),
      field<&TextSelectionQuadsRequest::x1>("x1"),
      field<&TextSelectionQuadsRequest::y1>("y1"),
  };
  static constexpr RecordInfo info{"struct TextSelectionQuadsRequest", fields};
};

template <>
struct Describe<TextSelection> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&TextSelection::quads>("quads"),
      field<&TextSelection::text>("text"),
  };
  static constexpr RecordInfo info{"struct TextSelection", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::TextSelectionQuadsRequest);
VELLUM_RECORDS_WRITER(vellum::records::TextSelection);
VELLUM_RECORDS_WRITER(std::vector<vellum::records::Rect>);
