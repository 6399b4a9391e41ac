// Comparison: read_json<services::CompareRequest>, write_json<services::ComparisonResult>. The
// pixel pages are the comparison's own values; a page without differing pixels writes its
// bbox as null.

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/services/compare.hpp"

namespace vellum::records::detail {

// Both paths go through PathCodec instead of the codec their member type would get. The target
// width is the one key a call may omit.
template <>
struct Describe<services::CompareRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::CompareRequest::path_a, PathCodec>("pathA"),
      field<&services::CompareRequest::path_b, PathCodec>("pathB"),
      field<&services::CompareRequest::pixel_target_width>("pixelTargetWidth", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct CompareRequest", fields};
};

// The record name in info is given by hand and differs from the C++ type's name here, so renaming
// the type does not change it.
template <>
struct Describe<services::TextRectDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::TextRectDto::text>("text"),
      field<&services::TextRectDto::rect>("rect"),
  };
  static constexpr RecordInfo info{"struct TextRect", fields};
};

// Pairs what was removed with what was added, in one record.
template <>
struct Describe<services::TextChangeDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::TextChangeDto::removed>("removed"),
      field<&services::TextChangeDto::added>("added"),
  };
  static constexpr RecordInfo info{"struct TextChange", fields};
};

// Each entry carries its own pageIndex, so a reader of the list need not rely on an entry's
// position in it.
template <>
struct Describe<services::TextPageChanges> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::TextPageChanges::page_index>("pageIndex"),
      field<&services::TextPageChanges::added>("added"),
      field<&services::TextPageChanges::removed>("removed"),
      field<&services::TextPageChanges::changes>("changes"),
  };
  static constexpr RecordInfo info{"struct TextPageChanges", fields};
};

// The wire names differ from the members: changed is written as differingPixels and total as
// totalPixels. Renaming a member is therefore free, while renaming a key breaks the page.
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

// Joins the two independent lists, text and pixel, with the page counts of both documents. The
// records above are reached through this one.
template <>
struct Describe<services::ComparisonResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::ComparisonResult::page_count_a>("pageCountA"),
      field<&services::ComparisonResult::page_count_b>("pageCountB"),
      field<&services::ComparisonResult::text_pages>("textPages"),
      field<&services::ComparisonResult::pixel_pages>("pixelPages"),
  };
  static constexpr RecordInfo info{"struct ComparisonResult", fields};
};

}  // namespace vellum::records::detail

// The request is only read and the result only written. These lines stay below the Describe
// specialisations, which must be declared before anything instantiates them.
VELLUM_RECORDS_READER(vellum::services::CompareRequest);
VELLUM_RECORDS_WRITER(vellum::services::ComparisonResult);
