#include "vellum/records/document.hpp"

#include "engine.hpp"
#include "instantiate.hpp"

namespace vellum::records::detail {

template <>
struct Describe<PageSizeDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&PageSizeDto::width>("width"),
      field<&PageSizeDto::height>("height"),
  };
  static constexpr RecordInfo info{"struct PageSizeDto", fields};
};

// snake_case keys, unlike the other replies.
template <>
struct Describe<DocInfo> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&DocInfo::handle>("handle"),
      field<&DocInfo::page_count>("page_count"),
      field<&DocInfo::page_sizes>("page_sizes"),
      field<&DocInfo::can_undo>("can_undo"),
      field<&DocInfo::can_redo>("can_redo"),
      field<&DocInfo::is_dirty>("is_dirty"),
      field<&DocInfo::file_path>("file_path"),
  };
  static constexpr RecordInfo info{"struct DocInfo", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_WRITER(vellum::records::PageSizeDto);
VELLUM_RECORDS_WRITER(std::vector<vellum::records::PageSizeDto>);
VELLUM_RECORDS_WRITER(vellum::records::DocInfo);
