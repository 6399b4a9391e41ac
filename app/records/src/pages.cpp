#include "vellum/records/pages.hpp"

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/services/pages.hpp"

namespace vellum::records::detail {

template <>
struct Describe<session::MoveDirection> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"Up", "Down"};
};

template <>
struct Describe<session::SplitEveryN> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&session::SplitEveryN::n>("n")};
  static constexpr RecordInfo info{"struct variant SplitMode::EveryN", fields};
};

template <>
struct Describe<session::SplitRanges> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&session::SplitRanges::spec>("spec")};
  static constexpr RecordInfo info{"struct variant SplitMode::Ranges", fields};
};

template <>
struct Describe<session::SplitAtPages> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&session::SplitAtPages::starts>("starts")};
  static constexpr RecordInfo info{"struct variant SplitMode::AtPages", fields};
};

template <>
struct Describe<session::SplitMode> {
  static constexpr Shape shape = Shape::Union;
  static constexpr VariantEntry variants[] = {
      variant<session::SplitMode, session::SplitEveryN>("everyN"),
      variant<session::SplitMode, session::SplitRanges>("ranges"),
      variant<session::SplitMode, session::SplitAtPages>("atPages"),
  };
  static_assert(variants_in_order<session::SplitMode>(variants));
  static constexpr UnionInfo info{"kind", "internally tagged enum SplitMode", variants,
                                  &alternative_index<session::SplitMode>};
};

template <>
struct Describe<session::SplitRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::SplitRequest::handle>("handle"),
      field<&session::SplitRequest::mode>("mode"),
      field<&session::SplitRequest::output_dir, PathCodec>("outputDir"),
  };
  static constexpr RecordInfo info{"struct SplitRequest", fields};
};

template <>
struct Describe<SplitResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&SplitResult::files>("files")};
  static constexpr RecordInfo info{"struct SplitResult", fields};
};

template <>
struct Describe<session::MergeRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::MergeRequest::open_handle>("openHandle", Presence::Optional),
      field<&session::MergeRequest::source_paths, ListOf<PathCodec>>("sourcePaths"),
      field<&session::MergeRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct MergeRequest", fields};
};

template <>
struct Describe<session::ExtractRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::ExtractRequest::handle>("handle"),
      field<&session::ExtractRequest::page_indices>("pageIndices"),
      field<&session::ExtractRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct ExtractRequest", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::session::MoveDirection);
VELLUM_RECORDS_READER(vellum::session::SplitMode);
VELLUM_RECORDS_READER(vellum::session::SplitRequest);
VELLUM_RECORDS_READER(vellum::session::MergeRequest);
VELLUM_RECORDS_READER(vellum::session::ExtractRequest);
VELLUM_RECORDS_WRITER(vellum::records::SplitResult);

namespace vellum::records {

}  // namespace vellum::records
