/*
 * Maps the requests and replies of the export commands, and of making a PDF from images, to JSON.
 * Each Describe is a table that pairs members with keys and, where needed, names a codec or a
 * default. The lines at the end instantiate a reader for each request and a writer for each reply,
 * and the enums and nested records are reached through those. Two defaults live here as functions,
 * beside the record that uses them.
 */
#include "vellum/records/exports.hpp"

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"

namespace vellum::records::detail {

// Names are matched to enumerators by position, so this order must stay the enum's order. The same
// holds for the two enums below.
template <>
struct Describe<SheetsBy> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "SheetsBy";
  static constexpr std::string_view names[] = {"tables", "pages"};
};

// Used by PageImageOptions, where the call has to choose one: format has no default there.
template <>
struct Describe<convert::PageImageFormat> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "PageImageFormat";
  static constexpr std::string_view names[] = {"png", "jpeg"};
};

// Used by ImagesToPdfRequest as pageSize.
template <>
struct Describe<convert::ImagePageSize> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "ImagePageSize";
  static constexpr std::string_view names[] = {"image", "a4", "letter"};
};

// sheetsBy is marked OptionalDefaultNone, not the plain Optional that ExportedFile uses, so the
// two are not to be swapped without checking how they read.
template <>
struct Describe<ExportDocumentRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ExportDocumentRequest::handle>("handle"),
      field<&ExportDocumentRequest::output_path, PathCodec>("outputPath"),
      field<&ExportDocumentRequest::sheets_by>("sheetsBy", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct ExportDocumentRequest", fields};
};

// The conflict rule for a call that does not state one. It is a function because defaulted takes
// the default's address as a template argument, and it has to be declared before the table that
// names it.
inline flows::OnConflict keep_both() { return flows::OnConflict::KeepBoth; }

// There is no Describe for flows::OnConflict here, so the field names its codec, Linked,
// explicitly instead of leaving it to the member type.
template <>
struct Describe<ExportMarkdownRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ExportMarkdownRequest::handle>("handle"),
      field<&ExportMarkdownRequest::output_path, PathCodec>("outputPath"),
      defaulted<&ExportMarkdownRequest::on_conflict, &keep_both, Linked<flows::OnConflict>>("onConflict")
          .only_in_objects(),
  };
  static constexpr RecordInfo info{"struct ExportMarkdownRequest", fields};
};

// Both keys are required. This record has to come before the request that holds it.
template <>
struct Describe<PageImageOptions> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&PageImageOptions::format>("format"),
      field<&PageImageOptions::dpi>("dpi"),
  };
  static constexpr RecordInfo info{"struct PageImageOptions", fields};
};

// The options stay nested, unlike the flattened pages of CreatePdfFromImagesRequest:
// {"options":{"format":"png","dpi":150}} beside handle, folder and stem.
template <>
struct Describe<ExportPageImagesRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ExportPageImagesRequest::handle>("handle"),
      field<&ExportPageImagesRequest::folder, PathCodec>("folder"),
      field<&ExportPageImagesRequest::stem>("stem"),
      field<&ExportPageImagesRequest::options>("options"),
  };
  static constexpr RecordInfo info{"struct ExportPageImagesRequest", fields};
};

// The margin for a call that gives none. An explicit 0 is a given value and does not turn into 36.
inline float default_margin() { return 36.0f; }

template <>
struct Describe<ImagesToPdfRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ImagesToPdfRequest::page_size>("pageSize"),
      defaulted<&ImagesToPdfRequest::margin, &default_margin>("margin"),
  };
  static constexpr RecordInfo info{"struct ImagesToPdfRequest", fields};
};

// Each image path goes through PathCodec, one by one. The page settings are flattened, so pageSize
// and margin stand beside imagePaths and outputPath.
template <>
struct Describe<CreatePdfFromImagesRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&CreatePdfFromImagesRequest::image_paths, ListOf<PathCodec>>("imagePaths"),
      field<&CreatePdfFromImagesRequest::output_path, PathCodec>("outputPath"),
      flattened<&CreatePdfFromImagesRequest::pages>(),
  };
  static constexpr RecordInfo info{"struct CreatePdfFromImagesRequest", fields};
};

// The path is null when there is no file to name, so a client must test it. TextExportResult below
// has a plain path instead.
template <>
struct Describe<ExportedFile> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&ExportedFile::path>("path", Presence::Optional)};
  static constexpr RecordInfo info{"struct ExportedFile", fields};
};

template <>
struct Describe<TextExportResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&TextExportResult::path>("path"),
      field<&TextExportResult::characters>("characters"),
  };
  static constexpr RecordInfo info{"struct TextExportResult", fields};
};

// The stopped key is written in every reply, next to the files, so a client can read both without
// testing for a missing key.
template <>
struct Describe<PageImagesResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&PageImagesResult::folder>("folder"),
      field<&PageImagesResult::files>("files"),
      field<&PageImagesResult::stopped>("stopped"),
  };
  static constexpr RecordInfo info{"struct PageImagesResult", fields};
};

}  // namespace vellum::records::detail

// Readers for the four requests, then writers for the three replies. A new command's record needs
// its line here as well as its table.
VELLUM_RECORDS_READER(vellum::records::ExportDocumentRequest);
VELLUM_RECORDS_READER(vellum::records::ExportMarkdownRequest);
VELLUM_RECORDS_READER(vellum::records::ExportPageImagesRequest);
VELLUM_RECORDS_READER(vellum::records::CreatePdfFromImagesRequest);
VELLUM_RECORDS_WRITER(vellum::records::ExportedFile);
VELLUM_RECORDS_WRITER(vellum::records::TextExportResult);
VELLUM_RECORDS_WRITER(vellum::records::PageImagesResult);
