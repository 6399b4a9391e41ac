// The reply of every command that opens or changes a document: the session's DocInfo as it is,
// with snake_case keys unlike the other replies. A page entry carries its displayed size and the
// frame (rotation, visible box) that turns user space onto it.

#include "record_codec.hpp"
#include "instantiate.hpp"
#include "vellum/session/state.hpp"

namespace vellum::records::detail {

template <>
struct Describe<session::PageSizeDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::PageSizeDto::width>("width"),
      field<&session::PageSizeDto::height>("height"),
      field<&session::PageSizeDto::rotation>("rotation"),
      field<&session::PageSizeDto::box>("box"),
  };
  static constexpr RecordInfo info{"struct PageSizeDto", fields};
};

template <>
struct Describe<session::DocInfo> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::DocInfo::handle>("handle"),
      field<&session::DocInfo::page_count>("page_count"),
      field<&session::DocInfo::page_sizes>("page_sizes"),
      field<&session::DocInfo::can_undo>("can_undo"),
      field<&session::DocInfo::can_redo>("can_redo"),
      field<&session::DocInfo::is_dirty>("is_dirty"),
      field<&session::DocInfo::file_path>("file_path"),
  };
  static constexpr RecordInfo info{"struct DocInfo", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_WRITER(vellum::session::PageSizeDto);
VELLUM_RECORDS_WRITER(std::vector<vellum::session::PageSizeDto>);
VELLUM_RECORDS_WRITER(vellum::session::DocInfo);
