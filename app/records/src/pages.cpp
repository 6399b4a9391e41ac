/*
 * Describes the arguments and the result of the page operations for the generic record code:
 * moving, splitting, merging and extracting. The split mode is a tagged union, so one JSON value
 * both names the mode and carries its fields. File and folder names go through the path codec,
 * which refuses text with a NUL. The macros at the end instantiate readers for the requests and a
 * writer for the split result.
 */
#include "vellum/records/pages.hpp"

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/services/pages.hpp"

namespace vellum::records::detail {

// The enumeration reader reports a match as its position here, Up as 0 and Down as 1, so
// reordering the names changes what a text means. Matching is exact, case included.
template <>
struct Describe<services::MoveDirection> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"Up", "Down"};
};

// The expected text shows when the array form is too short: ["everyN"] alone gives "invalid length
// 0, expected struct variant SplitMode::EveryN with 1 element".
template <>
struct Describe<services::SplitEveryN> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&services::SplitEveryN::n>("n")};
  static constexpr RecordInfo info{"struct variant SplitMode::EveryN", fields};
};

template <>
struct Describe<services::SplitRanges> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&services::SplitRanges::spec>("spec")};
  static constexpr RecordInfo info{"struct variant SplitMode::Ranges", fields};
};

template <>
struct Describe<services::SplitAtPages> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&services::SplitAtPages::starts>("starts")};
  static constexpr RecordInfo info{"struct variant SplitMode::AtPages", fields};
};

// In an object the payload keys stand beside "kind", not in a nested object. In an array the tag
// comes first and the payload fields follow it.
template <>
struct Describe<services::SplitMode> {
  static constexpr Shape shape = Shape::Union;
  static constexpr VariantEntry variants[] = {
      variant<services::SplitMode, services::SplitEveryN>("everyN"),
      variant<services::SplitMode, services::SplitRanges>("ranges"),
      variant<services::SplitMode, services::SplitAtPages>("atPages"),
  };
  // The writer picks an entry by the index of the held alternative, so a swapped pair would write
  // the wrong tag. This stops the build instead.
  static_assert(variants_in_order<services::SplitMode>(variants));
  static constexpr UnionInfo info{"kind", "internally tagged enum SplitMode", variants,
                                  &alternative_index<services::SplitMode>};
};

// The folder names its codec explicitly because it is a plain string member, which would otherwise
// be read without the NUL check.
template <>
struct Describe<services::SplitRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::SplitRequest::handle>("handle"),
      field<&services::SplitRequest::mode>("mode"),
      field<&services::SplitRequest::output_dir, PathCodec>("outputDir"),
  };
  static constexpr RecordInfo info{"struct SplitRequest", fields};
};

template <>
struct Describe<SplitResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&SplitResult::files>("files")};
  static constexpr RecordInfo info{"struct SplitResult", fields};
};

// The path codec is applied to the source paths one by one. The handle may be absent from an
// object, but as the first field it still needs its place in an array.
template <>
struct Describe<services::MergeRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::MergeRequest::open_handle>("openHandle", Presence::Optional),
      field<&services::MergeRequest::source_paths, ListOf<PathCodec>>("sourcePaths"),
      field<&services::MergeRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct MergeRequest", fields};
};

// Keys match byte for byte: "page_indices" would be skipped as unknown, and the read would then
// fail on the missing "pageIndices".
template <>
struct Describe<services::ExtractRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::ExtractRequest::handle>("handle"),
      field<&services::ExtractRequest::page_indices>("pageIndices"),
      field<&services::ExtractRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct ExtractRequest", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::services::MoveDirection);
// A split mode can be read on its own as well as inside a split request.
VELLUM_RECORDS_READER(vellum::services::SplitMode);
VELLUM_RECORDS_READER(vellum::services::SplitRequest);
VELLUM_RECORDS_READER(vellum::services::MergeRequest);
VELLUM_RECORDS_READER(vellum::services::ExtractRequest);
VELLUM_RECORDS_WRITER(vellum::records::SplitResult);

namespace vellum::records {}  // namespace vellum::records
