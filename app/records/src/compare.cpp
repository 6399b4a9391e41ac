// Comparison: read_json<session::CompareRequest>, write_json<session::ComparisonResult>. The
// pixel pages are the comparison's own values; a page without differing pixels writes its
// bbox as null.

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/services/compare.hpp"

namespace vellum::records::detail {

template <>
struct Describe<session::CompareRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::CompareRequest::path_a, PathCodec>("pathA"),
      field<&session::CompareRequest::path_b, PathCodec>("pathB"),
      field<&session::CompareRequest::pixel_target_width>("pixelTargetWidth", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct CompareRequest", fields};
};

template <>
struct Describe<session::TextRectDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::TextRectDto::text>("text"),
      field<&session::TextRectDto::rect>("rect"),
  };
  static constexpr RecordInfo info{"struct TextRect", fields};
};

template <>
struct Describe<session::TextChangeDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::TextChangeDto::removed>("removed"),
      field<&session::TextChangeDto::added>("added"),
  };
  static constexpr RecordInfo info{"struct TextChange", fields};
};

template <>
struct Describe<session::TextPageChanges> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::TextPageChanges::page_index>("pageIndex"),
      field<&session::TextPageChanges::added>("added"),
      field<&session::TextPageChanges::removed>("removed"),
      field<&session::TextPageChanges::changes>("changes"),
  };
  static constexpr RecordInfo info{"struct TextPageChanges", fields};
};

template <>
struct Describe<compare::PixelDiff> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&compare::PixelDiff::page_index>("pageIndex"),
      field<&compare::PixelDiff::changed>("differingPixels"),
      field<&compare::PixelDiff::total>("totalPixels"),
      field<&compare::PixelDiff::bbox>("bbox", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct PixelPageDiff", fields};
};

template <>
struct Describe<session::ComparisonResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::ComparisonResult::page_count_a>("pageCountA"),
      field<&session::ComparisonResult::page_count_b>("pageCountB"),
      field<&session::ComparisonResult::text_pages>("textPages"),
      field<&session::ComparisonResult::pixel_pages>("pixelPages"),
  };
  static constexpr RecordInfo info{"struct ComparisonResult", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::session::CompareRequest);
VELLUM_RECORDS_WRITER(vellum::session::ComparisonResult);
