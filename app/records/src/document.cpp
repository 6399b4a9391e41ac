// The reply of every command that opens or changes a document: the session's DocInfo as it is,
// with snake_case keys unlike the other replies. A page entry carries its displayed size and the
// frame (rotation, visible box) that turns user space onto it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record_codec.hpp"
#include "instantiate.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/populate.hpp"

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

// The list's closing bracket and the fields the record writes after it (the file's path among
// them) fit in the room reserved for the list, so a long document's text is never grown, and
// copied, once more at its very end.
constexpr std::size_t kRoomAfterPages = 16384;

// A long document's pages are mostly of one size and frame, so the list is written once per
// run of equal entries: an entry that is the one before it bit for bit (a float's sign and NaN
// included) is the text that one was written as.
template <>
struct Codec<std::vector<session::PageSizeDto>> : ListOf<Codec<session::PageSizeDto>> {
  static bool same_bits(const session::PageSizeDto& a, const session::PageSizeDto& b) {
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    return bits(a.width) == bits(b.width) && bits(a.height) == bits(b.height) && a.rotation == b.rotation &&
           bits(a.box.x0) == bits(b.box.x0) && bits(a.box.y0) == bits(b.box.y0) && bits(a.box.x1) == bits(b.box.x1) &&
           bits(a.box.y1) == bits(b.box.y1);
  }
  static void write(std::string& out, const std::vector<session::PageSizeDto>& pages) {
    out += '[';
    std::string previous;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i != 0) out += ',';
      if (i != 0 && same_bits(pages[i], pages[i - 1])) {
        out += previous;
        continue;
      }
      const std::size_t start = out.size();
      Codec<session::PageSizeDto>::write(out, pages[i]);
      previous.assign(out, start, out.size() - start);
      if (i == 0) {
        out.reserve(out.size() + (previous.size() + 1) * (pages.size() - 1) + kRoomAfterPages);
        util::populate_for_writing(out.data() + out.size(), out.capacity() - out.size());
      }
    }
    out += ']';
  }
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
      field<&session::DocInfo::repaired>("repaired", Presence::Optional).left_out_when_none(),
  };
  static constexpr RecordInfo info{"struct DocInfo", fields};
};

// The reply of redact_page_cmd: a DocInfo whose keys stay where every client reads them, with
// the read-back check's answers beside them (the areas are redaction.cpp's records).
template <>
struct Describe<services::RedactPageResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      flattened<&services::RedactPageResult::document>(),
      field<&services::RedactPageResult::still_readable, ListOf<LinkedReply<services::RedactArea>>>("stillReadable"),
      field<&services::RedactPageResult::changed_outside>("changedOutside"),
  };
  static constexpr RecordInfo info{"struct RedactPageResult", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_WRITER(vellum::services::RedactPageResult);
VELLUM_RECORDS_WRITER(vellum::session::PageSizeDto);
VELLUM_RECORDS_WRITER(std::vector<vellum::session::PageSizeDto>);
VELLUM_RECORDS_WRITER(vellum::session::DocInfo);
