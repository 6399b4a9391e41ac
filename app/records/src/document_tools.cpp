// The document-wide tools' records: compression, protection, stamps and the properties.

#include "vellum/records/document_tools.hpp"

#include "defaults.hpp"
#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/encrypt.hpp"
#include "vellum/services/properties.hpp"

namespace vellum::records::detail {

// The table lists names without their enumerators, so position alone links the two: the order here
// has to be the enum's order. Inserting a preset in the middle of only one of them would shift the
// meaning of every name after it.
template <>
struct Describe<services::CompressPreset> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"lossless", "balanced", "smallest"};
  static constexpr std::string_view name = "CompressPreset";
};

// A call with just handle and outputPath is complete: preset then becomes Lossless, the value
// defaults::lossless returns.
template <>
struct Describe<services::CompressRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::CompressRequest::handle>("handle"),
      field<&services::CompressRequest::output_path, PathCodec>("outputPath"),
      defaulted<&services::CompressRequest::preset, &defaults::lossless>("preset"),
  };
  // The name carries "Document", which the C++ type lacks. It is the record's own name and does
  // not follow the type.
  static constexpr RecordInfo info{"struct CompressDocumentRequest", fields};
};

// The preset is written back by name through the same table that reads it, so the reply uses the
// spelling a request accepts.
template <>
struct Describe<services::CompressResult> {
  static constexpr Shape shape = Shape::Record;
  // reducedToDpi is the one value that can be missing. It is then written as null, since the key
  // is not marked left_out_when_none.
  static constexpr FieldEntry fields[] = {
      field<&services::CompressResult::before_bytes>("beforeBytes"),
      field<&services::CompressResult::after_bytes>("afterBytes"),
      field<&services::CompressResult::preset>("preset"),
      field<&services::CompressResult::images_reduced>("imagesReduced"),
      field<&services::CompressResult::images_reencoded>("imagesReencoded"),
      field<&services::CompressResult::reduced_to_dpi>("reducedToDpi", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct CompressResult", fields};
};

// maxDpi is null when the survey has no value for it, so a client has to test it before comparing
// it with a number.
template <>
struct Describe<services::ImageSurvey> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::ImageSurvey::images>("images"),
      field<&services::ImageSurvey::adjustable>("adjustable"),
      field<&services::ImageSurvey::max_dpi>("maxDpi", Presence::Optional),
      field<&services::ImageSurvey::suggested>("suggested"),
  };
  static constexpr RecordInfo info{"struct ImageSurvey", fields};
};

// Only userPassword has to be given. With {"userPassword":"x"} the owner password becomes empty
// text and all four permissions become true, so a caller who wants to restrict something must send
// an explicit false.
template <>
struct Describe<services::EncryptChoices> {
  static constexpr Shape shape = Shape::Record;
  // Permissions share defaults::allowed. Changing that function changes all four at once, and a
  // permission that should start out denied needs a default function of its own.
  static constexpr FieldEntry fields[] = {
      field<&services::EncryptChoices::user_password>("userPassword"),
      defaulted<&services::EncryptChoices::owner_password, &defaults::empty_text>("ownerPassword"),
      defaulted<&services::EncryptChoices::allow_print, &defaults::allowed>("allowPrint"),
      defaulted<&services::EncryptChoices::allow_modify, &defaults::allowed>("allowModify"),
      defaulted<&services::EncryptChoices::allow_copy, &defaults::allowed>("allowCopy"),
      defaulted<&services::EncryptChoices::allow_annotate, &defaults::allowed>("allowAnnotate"),
  };
  static constexpr RecordInfo info{"struct EncryptChoices", fields};
};

// The choices are flattened: their keys sit beside handle and outputPath, not under a "choices"
// key. A full request looks like
// {"handle":1,"outputPath":"...","userPassword":"x","allowPrint":false}. A key added to
// EncryptChoices therefore appears at this level too, and must not repeat handle or outputPath.
template <>
struct Describe<services::EncryptRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::EncryptRequest::handle>("handle"),
      field<&services::EncryptRequest::output_path, PathCodec>("outputPath"),
      flattened<&services::EncryptRequest::choices>(),
  };
  static constexpr RecordInfo info{"struct EncryptDocumentRequest", fields};
};

// A record even for a single value, so the reply is an object such as {"bytes":1024} and not a
// bare number, and can gain keys without changing its kind.
template <>
struct Describe<EncryptResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&EncryptResult::bytes>("bytes")};
  static constexpr RecordInfo info{"struct EncryptResult", fields};
};

// Everything but pages has to be in the call: no key here has a default, so a new setting added as
// a plain field would break callers that do not send it yet.
template <>
struct Describe<NumberPagesRequest> {
  static constexpr Shape shape = Shape::Record;
  // digits names UsizeCodec explicitly, while startAt takes the codec of its member type. Keep the
  // codec in step with the member if its type changes.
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

// Density has a default of 1.0, so a call that does not mention it still reads. The other plain
// keys, from text to textScale, have none.
template <>
struct Describe<ApplyWatermarkRequest> {
  static constexpr Shape shape = Shape::Record;
  // The three logo keys are optional one by one, and this table does not tie them together: a call
  // with logoWidth alone still reads as a record.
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

// A key left out is read as empty text, so after reading it cannot be told from one sent as "". A
// caller that wants to change only the title has to send the other three with their present values
// if they are to reach the command.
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

// Creator, producer and the two times are null when there is no value. The other keys are plain
// fields, so a client can read them without a null test.
template <>
struct Describe<services::DocumentProperties> {
  // Written only, and separate from SetDocumentPropertiesRequest: the four editable texts appear
  // in both tables under the same keys, so a renamed key has to change in both.
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::DocumentProperties::title>("title"),
      field<&services::DocumentProperties::author>("author"),
      field<&services::DocumentProperties::subject>("subject"),
      field<&services::DocumentProperties::keywords>("keywords"),
      field<&services::DocumentProperties::creator>("creator", Presence::Optional),
      field<&services::DocumentProperties::producer>("producer", Presence::Optional),
      field<&services::DocumentProperties::created>("created", Presence::Optional),
      field<&services::DocumentProperties::modified>("modified", Presence::Optional),
      field<&services::DocumentProperties::page_count>("pageCount"),
      field<&services::DocumentProperties::file_size>("fileSize"),
      field<&services::DocumentProperties::pdf_version>("pdfVersion"),
      field<&services::DocumentProperties::encrypted>("encrypted"),
      field<&services::DocumentProperties::has_xmp>("hasXmp"),
  };
  static constexpr RecordInfo info{"struct DocumentProperties", fields};
};

}  // namespace vellum::records::detail

// The preset is readable and writable by itself as well as inside the records above.
VELLUM_RECORDS_READER(vellum::services::CompressPreset);
VELLUM_RECORDS_WRITER(vellum::services::CompressPreset);
VELLUM_RECORDS_READER(vellum::services::CompressRequest);
VELLUM_RECORDS_WRITER(vellum::services::CompressResult);
VELLUM_RECORDS_WRITER(vellum::services::ImageSurvey);
// Requests get a reader and no writer, so nothing instantiated here writes the passwords back out.
// EncryptChoices needs no line of its own, as it is read as part of this request.
VELLUM_RECORDS_READER(vellum::services::EncryptRequest);
VELLUM_RECORDS_WRITER(vellum::records::EncryptResult);
VELLUM_RECORDS_READER(vellum::records::NumberPagesRequest);
VELLUM_RECORDS_READER(vellum::records::ApplyWatermarkRequest);
VELLUM_RECORDS_READER(vellum::records::SetDocumentPropertiesRequest);
VELLUM_RECORDS_WRITER(vellum::services::DocumentProperties);
