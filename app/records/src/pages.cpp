#include "vellum/records/pages.hpp"

#include "engine.hpp"
#include "instantiate.hpp"
#include "paths.hpp"

namespace vellum::records::detail {

template <>
struct Describe<MoveDirection> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"Up", "Down"};
};

template <>
struct Describe<SplitMode::EveryN> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&SplitMode::EveryN::n>("n")};
  static constexpr RecordInfo info{"struct variant SplitMode::EveryN", fields};
};

template <>
struct Describe<SplitMode::Ranges> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&SplitMode::Ranges::spec>("spec")};
  static constexpr RecordInfo info{"struct variant SplitMode::Ranges", fields};
};

template <>
struct Describe<SplitMode::AtPages> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&SplitMode::AtPages::starts>("starts")};
  static constexpr RecordInfo info{"struct variant SplitMode::AtPages", fields};
};

template <>
struct Describe<SplitMode> {
  static constexpr Shape shape = Shape::Union;
  static constexpr VariantEntry variants[] = {
      variant<SplitMode, SplitMode::EveryN>("everyN"),
      variant<SplitMode, SplitMode::Ranges>("ranges"),
      variant<SplitMode, SplitMode::AtPages>("atPages"),
  };
  static_assert(variants_in_order<SplitMode>(variants));
  static constexpr UnionInfo info{"kind", "internally tagged enum SplitMode", variants,
                                  &alternative_index<SplitMode>};
};

template <>
struct Describe<SplitRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&SplitRequest::handle>("handle"),
      field<&SplitRequest::mode>("mode"),
      field<&SplitRequest::output_dir, PathCodec>("outputDir"),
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
struct Describe<MergeRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&MergeRequest::open_handle>("openHandle", Presence::Optional),
      field<&MergeRequest::source_paths, ListOf<PathCodec>>("sourcePaths"),
      field<&MergeRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct MergeRequest", fields};
};

template <>
struct Describe<ExtractRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ExtractRequest::handle>("handle"),
      field<&ExtractRequest::page_indices>("pageIndices"),
      field<&ExtractRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct ExtractRequest", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::MoveDirection);
VELLUM_RECORDS_READER(vellum::records::SplitMode);
VELLUM_RECORDS_READER(vellum::records::SplitRequest);
VELLUM_RECORDS_READER(vellum::records::MergeRequest);
VELLUM_RECORDS_READER(vellum::records::ExtractRequest);
VELLUM_RECORDS_WRITER(vellum::records::SplitResult);

namespace vellum::records {

std::expected<std::vector<std::uint32_t>, ReadError> page_indices_from_json(const nlohmann::json& value) {
  return read_json<std::vector<std::uint32_t>>(value);
}

}  // namespace vellum::records
