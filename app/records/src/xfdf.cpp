/*
 * Describes the JSON records for exporting annotations to an XFDF file and importing them from
 * one. Both requests pair a document handle with a path read through PathCodec; both results are
 * only written. The import result carries the document's new description along with its counts.
 */
#include "vellum/records/xfdf.hpp"

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"

namespace vellum::records::detail {

template <>
struct Describe<ExportXfdfRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ExportXfdfRequest::handle>("handle"),
      field<&ExportXfdfRequest::output_path, PathCodec>("outputPath"),
  };
  static constexpr RecordInfo info{"struct ExportXfdfRequest", fields};
};

template <>
struct Describe<ImportXfdfRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ImportXfdfRequest::handle>("handle"),
      field<&ImportXfdfRequest::input_path, PathCodec>("inputPath"),
  };
  static constexpr RecordInfo info{"struct ImportXfdfRequest", fields};
};

template <>
struct Describe<XfdfExportResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&XfdfExportResult::path>("path"),
      field<&XfdfExportResult::exported>("exported"),
  };
  static constexpr RecordInfo info{"struct XfdfExportResult", fields};
};

template <>
struct Describe<XfdfImportResult> {
  static constexpr Shape shape = Shape::Record;
  // `document` names its codec, LinkedReply over session::DocInfo, because DocInfo has no table in
  // this namespace block. `imported`, `skipped` and `outOfRange` go out as three separate keys,
  // with no total, so a reader that wants one has to add them.
  static constexpr FieldEntry fields[] = {
      field<&XfdfImportResult::document, LinkedReply<session::DocInfo>>("document"),
      field<&XfdfImportResult::imported>("imported"),
      field<&XfdfImportResult::skipped>("skipped"),
      field<&XfdfImportResult::out_of_range>("outOfRange"),
  };
  static constexpr RecordInfo info{"struct XfdfImportResult", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::ExportXfdfRequest);
VELLUM_RECORDS_READER(vellum::records::ImportXfdfRequest);
VELLUM_RECORDS_WRITER(vellum::records::XfdfExportResult);
VELLUM_RECORDS_WRITER(vellum::records::XfdfImportResult);
