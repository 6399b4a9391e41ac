// The document-wide tools' records: compression, protection, stamps and the properties.

#include "vellum/records/document_tools.hpp"

#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/encrypt.hpp"
#include "vellum/services/properties.hpp"

namespace vellum::records::detail {

namespace defaults {
inline session::CompressPreset lossless() { return session::CompressPreset::Lossless; }
inline std::string empty_text() { return {}; }
inline bool allowed() { return true; }
inline float density() { return 1.0f; }
}  // namespace defaults

template <>
struct Describe<session::CompressPreset> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"lossless", "balanced", "smallest"};
  static constexpr std::string_view name = "CompressPreset";
};

template <>
struct Describe<session::CompressRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::CompressRequest::handle>("handle"),
      field<&session::CompressRequest::output_path, PathCodec>("outputPath"),
      defaulted<&session::CompressRequest::preset, &defaults::lossless>("preset"),
  };
  static constexpr RecordInfo info{"struct CompressDocumentRequest", fields};
};

template <>
struct Describe<session::CompressResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::CompressResult::before_bytes>("beforeBytes"),
      field<&session::CompressResult::after_bytes>("afterBytes"),
      field<&session::CompressResult::preset>("preset"),
      field<&session::CompressResult::images_reduced>("imagesReduced"),
      field<&session::CompressResult::images_reencoded>("imagesReencoded"),
      field<&session::CompressResult::reduced_to_dpi>("reducedToDpi", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct CompressResult", fields};
};

template <>
struct Describe<session::ImageSurvey> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::ImageSurvey::images>("images"),
      field<&session::ImageSurvey::adjustable>("adjustable"),
      field<&session::ImageSurvey::max_dpi>("maxDpi", Presence::Optional),
      field<&session::ImageSurvey::suggested>("suggested"),
  };
  static constexpr RecordInfo info{"struct ImageSurvey", fields};
};

template <>
struct Describe<session::EncryptChoices> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::EncryptChoices::user_password>("userPassword"),
      defaulted<&session::EncryptChoices::owner_password, &defaults::empty_text>("ownerPassword"),
      defaulted<&session::EncryptChoices::allow_print, &defaults::allowed>("allowPrint"),
      defaulted<&session::EncryptChoices::allow_modify, &defaults::allowed>("allowModify"),
      defaulted<&session::EncryptChoices::allow_copy, &defaults::allowed>("allowCopy"),
      defaulted<&session::EncryptChoices::allow_annotate, &defaults::allowed>("allowAnnotate"),
  };
  static constexpr RecordInfo info{"struct EncryptChoices", fields};
};

template <>
struct Describe<session::EncryptRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::EncryptRequest::handle>("handle"),
      field<&session::EncryptRequest::output_path, PathCodec>("outputPath"),
      flattened<&session::EncryptRequest::choices>(),
  };
  static constexpr RecordInfo info{"struct EncryptDocumentRequest", fields};
};

template <>
struct Describe<EncryptResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&EncryptResult::bytes>("bytes")};
  static constexpr RecordInfo info{"struct EncryptResult", fields};
};

template <>
struct Describe<NumberPagesRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&NumberPagesRequest::handle>("handle"),
      field<&NumberPagesRequest::prefix>("prefix"),
      field<&NumberPagesRequest::suffix>("suffix"),
      field<&NumberPagesRequest::start_at>("startAt"),
      field<&NumberPagesRequest::digits, UsizeCodec>("digits"),
      field<&NumberPagesRequest::anchor>("anchor"),
      field<&NumberPagesRequest::font>("font"),
      field<&NumberPagesRequest::font_size>("fontSize"),
      field<&NumberPagesRequest::color>("color"),
      field<&NumberPagesRequest::opacity>("opacity"),
      field<&NumberPagesRequest::margin>("margin"),
      field<&NumberPagesRequest::pages>("pages", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct NumberPagesRequest", fields};
};

template <>
struct Describe<ApplyWatermarkRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ApplyWatermarkRequest::handle>("handle"),
      field<&ApplyWatermarkRequest::text>("text"),
      field<&ApplyWatermarkRequest::location>("location"),
      field<&ApplyWatermarkRequest::orientation_deg>("orientationDeg"),
      field<&ApplyWatermarkRequest::opacity>("opacity"),
      field<&ApplyWatermarkRequest::text_scale>("textScale"),
      defaulted<&ApplyWatermarkRequest::density, &defaults::density>("density"),
      field<&ApplyWatermarkRequest::logo_rgba_base64>("logoRgbaBase64", Presence::Optional),
      field<&ApplyWatermarkRequest::logo_width>("logoWidth", Presence::Optional),
      field<&ApplyWatermarkRequest::logo_height>("logoHeight", Presence::Optional),
      field<&ApplyWatermarkRequest::pages>("pages", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct ApplyWatermarkRequest", fields};
};

template <>
struct Describe<SetDocumentPropertiesRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&SetDocumentPropertiesRequest::handle>("handle"),
      defaulted<&SetDocumentPropertiesRequest::title, &defaults::empty_text>("title"),
      defaulted<&SetDocumentPropertiesRequest::author, &defaults::empty_text>("author"),
      defaulted<&SetDocumentPropertiesRequest::subject, &defaults::empty_text>("subject"),
      defaulted<&SetDocumentPropertiesRequest::keywords, &defaults::empty_text>("keywords"),
  };
  static constexpr RecordInfo info{"struct SetDocumentPropertiesRequest", fields};
};

template <>
struct Describe<session::DocumentProperties> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::DocumentProperties::title>("title"),
      field<&session::DocumentProperties::author>("author"),
      field<&session::DocumentProperties::subject>("subject"),
      field<&session::DocumentProperties::keywords>("keywords"),
      field<&session::DocumentProperties::creator>("creator", Presence::Optional),
      field<&session::DocumentProperties::producer>("producer", Presence::Optional),
      field<&session::DocumentProperties::created>("created", Presence::Optional),
      field<&session::DocumentProperties::modified>("modified", Presence::Optional),
      field<&session::DocumentProperties::page_count>("pageCount"),
      field<&session::DocumentProperties::file_size>("fileSize"),
      field<&session::DocumentProperties::pdf_version>("pdfVersion"),
      field<&session::DocumentProperties::encrypted>("encrypted"),
      field<&session::DocumentProperties::has_xmp>("hasXmp"),
  };
  static constexpr RecordInfo info{"struct DocumentProperties", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::session::CompressPreset);
VELLUM_RECORDS_WRITER(vellum::session::CompressPreset);
VELLUM_RECORDS_READER(vellum::session::CompressRequest);
VELLUM_RECORDS_WRITER(vellum::session::CompressResult);
VELLUM_RECORDS_WRITER(vellum::session::ImageSurvey);
VELLUM_RECORDS_READER(vellum::session::EncryptRequest);
VELLUM_RECORDS_WRITER(vellum::records::EncryptResult);
VELLUM_RECORDS_READER(vellum::records::NumberPagesRequest);
VELLUM_RECORDS_READER(vellum::records::ApplyWatermarkRequest);
VELLUM_RECORDS_READER(vellum::records::SetDocumentPropertiesRequest);
VELLUM_RECORDS_WRITER(vellum::session::DocumentProperties);
