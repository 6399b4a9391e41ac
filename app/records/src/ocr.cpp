/*
 * Holds the field tables through which the generic record code reads OCR requests and writes page
 * sizes. Each table ties members to their JSON keys, and its order also fixes the positions in the
 * array form and the order of written keys. The macros at the end name the types that commands
 * read or write directly; the tables for pages, words and characters serve as nested parts.
 */
#include "vellum/records/ocr.hpp"

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/engine/types.hpp"

namespace vellum::records::detail {

// An object may leave out dpi and lang, and the members then keep the values they had. An array
// may not: a missing element is an invalid length even for an optional field.
template <>
struct Describe<OcrDocumentRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&OcrDocumentRequest::handle>("handle"),
      field<&OcrDocumentRequest::dpi>("dpi", Presence::Optional),
      field<&OcrDocumentRequest::lang>("lang", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct OcrDocumentRequest", fields};
};

// The expected text appears in error messages, so it is wording that callers see and need not
// match the C++ type name.
template <>
struct Describe<ocr::OcrCharBox> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ocr::OcrCharBox::text>("text"),
      field<&ocr::OcrCharBox::left>("left"),
      field<&ocr::OcrCharBox::width>("width"),
  };
  static constexpr RecordInfo info{"struct OcrCharDto", fields};
};

// An absent "chars" key yields this empty list instead of a missing field error.
inline std::vector<ocr::OcrCharBox> no_chars() { return {}; }

// The defaulted field stands last, so a word in array form may stop after its sixth element, the
// confidence.
template <>
struct Describe<ocr::OcrWord> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ocr::OcrWord::text>("text"),
      field<&ocr::OcrWord::left>("left"),
      field<&ocr::OcrWord::top>("top"),
      field<&ocr::OcrWord::width>("width"),
      field<&ocr::OcrWord::height>("height"),
      field<&ocr::OcrWord::confidence>("confidence"),
      defaulted<&ocr::OcrWord::chars, &no_chars>("chars"),
  };
  static constexpr RecordInfo info{"struct OcrWordDto", fields};
};

template <>
struct Describe<ocr::OcrPageWords> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ocr::OcrPageWords::page_index>("page_index"),
      field<&ocr::OcrPageWords::page_width_pt>("page_width_pt"),
      field<&ocr::OcrPageWords::page_height_pt>("page_height_pt"),
      field<&ocr::OcrPageWords::image_width_px>("image_width_px"),
      field<&ocr::OcrPageWords::image_height_px>("image_height_px"),
      field<&ocr::OcrPageWords::words>("words"),
  };
  static constexpr RecordInfo info{"struct OcrPageWords", fields};
};

template <>
struct Describe<AddOcrTextLayerRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&AddOcrTextLayerRequest::handle>("handle"),
      field<&AddOcrTextLayerRequest::pages>("pages"),
  };
  static constexpr RecordInfo info{"struct AddOcrTextLayerRequest", fields};
};

// Written with width before height, as the table lists them.
template <>
struct Describe<engine::PageSize> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&engine::PageSize::width>("width"),
      field<&engine::PageSize::height>("height"),
  };
  static constexpr RecordInfo info{"struct PageSize", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::OcrDocumentRequest);
VELLUM_RECORDS_READER(vellum::records::AddOcrTextLayerRequest);
VELLUM_RECORDS_WRITER(std::vector<vellum::engine::PageSize>);
