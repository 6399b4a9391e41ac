/*
 * Describes the JSON records for typed, vector and image signatures and for the listing of
 * signatures in a document. The requests are only read and SignatureInfo is only written, while
 * VectorSignatureDto goes both ways. That lets a vector signature that was written as an answer
 * come back unchanged as the `signature` of an AddVectorSignatureRequest. The tables hold only
 * keys and presence; the base64 members are carried through as they are, with no decoding step
 * here.
 */
#include "vellum/records/signatures.hpp"

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/signatures.hpp"

namespace vellum::records::detail {

template <>
struct Describe<OutlineTypedSignatureRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&OutlineTypedSignatureRequest::font_base64>("fontBase64"),
      field<&OutlineTypedSignatureRequest::text>("text"),
  };
  static constexpr RecordInfo info{"struct OutlineTypedSignatureRequest", fields};
};

// One table serves both the reader and the writer below, so a renamed key changes what is accepted
// and what is sent at once. It has to stay ahead of AddVectorSignatureRequest, which nests it.
template <>
struct Describe<annot::VectorSignatureDto> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&annot::VectorSignatureDto::path>("path"),
      field<&annot::VectorSignatureDto::aspect>("aspect"),
  };
  static constexpr RecordInfo info{"struct VectorSignatureDto", fields};
};

template <>
struct Describe<AddVectorSignatureRequest> {
  static constexpr Shape shape = Shape::Record;
  // A request may leave out `color`, `contents` and `modified`; the TypeScript declaration marks
  // such keys with `?:`. The other four must be present.
  static constexpr FieldEntry fields[] = {
      field<&AddVectorSignatureRequest::handle>("handle"),
      field<&AddVectorSignatureRequest::page_index>("pageIndex"),
      field<&AddVectorSignatureRequest::rect>("rect"),
      field<&AddVectorSignatureRequest::signature>("signature"),
      field<&AddVectorSignatureRequest::color>("color", Presence::OptionalDefaultNone),
      field<&AddVectorSignatureRequest::contents>("contents", Presence::OptionalDefaultNone),
      field<&AddVectorSignatureRequest::modified>("modified", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct AddVectorSignatureRequest", fields};
};

template <>
struct Describe<AddImageSignatureRequest> {
  static constexpr Shape shape = Shape::Record;
  // The keys are read one by one and the table does not compare `width` and `height` with the
  // length of `rgbaBase64`. Code that receives the request cannot take their agreement for
  // granted.
  static constexpr FieldEntry fields[] = {
      field<&AddImageSignatureRequest::handle>("handle"),
      field<&AddImageSignatureRequest::page_index>("pageIndex"),
      field<&AddImageSignatureRequest::rect>("rect"),
      field<&AddImageSignatureRequest::width>("width"),
      field<&AddImageSignatureRequest::height>("height"),
      field<&AddImageSignatureRequest::rgba_base64>("rgbaBase64"),
      field<&AddImageSignatureRequest::contents>("contents", Presence::OptionalDefaultNone),
      field<&AddImageSignatureRequest::modified>("modified", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct AddImageSignatureRequest", fields};
};

template <>
struct Describe<services::SignatureInfo> {
  static constexpr Shape shape = Shape::Record;
  // The two booleans are separate answers and neither is derived from the other here: a
  // structurally sound byte range does not imply `isVerified`.
  static constexpr FieldEntry fields[] = {
      field<&services::SignatureInfo::sub_filter>("subFilter", Presence::Optional),
      field<&services::SignatureInfo::reason>("reason", Presence::Optional),
      field<&services::SignatureInfo::name>("name", Presence::Optional),
      field<&services::SignatureInfo::signing_time>("signingTime", Presence::Optional),
      field<&services::SignatureInfo::byte_range_is_structurally_sound>("byteRangeIsStructurallySound"),
      field<&services::SignatureInfo::is_verified>("isVerified"),
  };
  static constexpr RecordInfo info{"struct SignatureInfo", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::OutlineTypedSignatureRequest);
VELLUM_RECORDS_READER(vellum::records::AddVectorSignatureRequest);
VELLUM_RECORDS_READER(vellum::records::AddImageSignatureRequest);
VELLUM_RECORDS_READER(vellum::annot::VectorSignatureDto);
VELLUM_RECORDS_WRITER(vellum::annot::VectorSignatureDto);
VELLUM_RECORDS_WRITER(vellum::services::SignatureInfo);
VELLUM_RECORDS_WRITER(std::vector<vellum::services::SignatureInfo>);
