/*
 * Describes how annotation requests and replies look as JSON, as constant tables that hold no
 * running logic. Each Describe specialisation pairs members with wire keys and presence rules, and
 * a union adds a tag and a table of its variants. The shared reader, writer and TypeScript
 * generator walk these tables, so one edit here changes parsing, output and the page's
 * declarations together. The instantiation lines at the end turn the descriptions into linkable
 * functions, and they have to follow every specialisation they draw on.
 */
#include "vellum/records/annotations.hpp"

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/annotations.hpp"

namespace vellum::records::detail {

// Highlight, underline and strikeOut payloads have the same single key, so the union's tag alone
// decides which type a list of quads becomes.
template <>
struct Describe<HighlightInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&HighlightInput::quads>("quads")};
  // A "struct variant" name is not one the TypeScript declarations export: the payload is written
  // in place inside its union, unlike records named "struct <Name>".
  static constexpr RecordInfo info{"struct variant AnnotationInput::Highlight", fields};
};

template <>
struct Describe<UnderlineInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&UnderlineInput::quads>("quads")};
  static constexpr RecordInfo info{"struct variant AnnotationInput::Underline", fields};
};

template <>
struct Describe<StrikeOutInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&StrikeOutInput::quads>("quads")};
  static constexpr RecordInfo info{"struct variant AnnotationInput::StrikeOut", fields};
};

template <>
struct Describe<FreeTextInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&FreeTextInput::text>("text"),
      field<&FreeTextInput::font_size>("fontSize"),
  };
  static constexpr RecordInfo info{"struct variant AnnotationInput::FreeText", fields};
};

template <>
struct Describe<InkInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&InkInput::strokes>("strokes")};
  static constexpr RecordInfo info{"struct variant AnnotationInput::Ink", fields};
};

// A square without fill is accepted, while one without lineWidth is refused as a missing field.
template <>
struct Describe<SquareInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&SquareInput::line_width>("lineWidth"),
      field<&SquareInput::fill>("fill", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct variant AnnotationInput::Square", fields};
};

template <>
struct Describe<CircleInput> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&CircleInput::line_width>("lineWidth"),
      field<&CircleInput::fill>("fill", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct variant AnnotationInput::Circle", fields};
};

// The payload's keys sit beside the tag in one object: {"kind": "freeText", "text": "Hi",
// "fontSize": 12} selects FreeTextInput and fills both its members. A new kind needs its own
// payload description above this one, and a row here at the position its type has in
// AnnotationInput.
template <>
struct Describe<AnnotationInput> {
  static constexpr Shape shape = Shape::Union;
  static constexpr VariantEntry variants[] = {
      variant<AnnotationInput, HighlightInput>("highlight"),
      variant<AnnotationInput, UnderlineInput>("underline"),
      variant<AnnotationInput, StrikeOutInput>("strikeOut"),
      variant<AnnotationInput, FreeTextInput>("freeText"),
      variant<AnnotationInput, InkInput>("ink"),
      variant<AnnotationInput, SquareInput>("square"),
      variant<AnnotationInput, CircleInput>("circle"),
  };
  // alternative_index yields a position that is looked up in this table, so rows must follow the
  // order of the alternatives. If the ink and square rows were swapped, an ink value would pair
  // with the "square" row; the assertion stops the build instead.
  static_assert(variants_in_order<AnnotationInput>(variants));
  static constexpr UnionInfo info{"kind", "internally tagged enum AnnotationInput", variants,
                                  &alternative_index<AnnotationInput>};
};

template <>
struct Describe<AddAnnotationRequest> {
  static constexpr Shape shape = Shape::Record;
  // Row order matters twice: the array form is read by position, so moving a row changes the
  // meaning of existing calls, and replies write keys in this order. In the object form keys are
  // visited in byte order, so when annotation and handle are both malformed, the error concerns
  // annotation.
  static constexpr FieldEntry fields[] = {
      field<&AddAnnotationRequest::handle>("handle"),
      field<&AddAnnotationRequest::page_index>("pageIndex"),
      field<&AddAnnotationRequest::rect>("rect"),
      field<&AddAnnotationRequest::color>("color"),
      field<&AddAnnotationRequest::opacity>("opacity"),
      field<&AddAnnotationRequest::contents>("contents", Presence::Optional),
      field<&AddAnnotationRequest::annotation>("annotation"),
      field<&AddAnnotationRequest::modified>("modified", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct AddAnnotationRequest", fields};
};

template <>
struct Describe<DeleteAnnotationRequest> {
  static constexpr Shape shape = Shape::Record;
  // In array form, [7, 2, id] means handle 7 and page index 2; exchanging the first two rows would
  // silently swap them, as both are numbers.
  static constexpr FieldEntry fields[] = {
      field<&DeleteAnnotationRequest::handle>("handle"),
      field<&DeleteAnnotationRequest::page_index>("pageIndex"),
      field<&DeleteAnnotationRequest::annotation_id>("annotationId"),
  };
  static constexpr RecordInfo info{"struct DeleteAnnotationRequest", fields};
};

template <>
struct Describe<services::UriTarget> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&services::UriTarget::uri>("uri")};
  static constexpr RecordInfo info{"struct variant LinkTarget::Uri", fields};
};

template <>
struct Describe<services::PageTarget> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&services::PageTarget::page_index>("pageIndex")};
  static constexpr RecordInfo info{"struct variant LinkTarget::Page", fields};
};

// Written inside AnnotationSummary: a page link comes out as {"kind": "page", "pageIndex": 4}.
// There is no instantiation line for it below, because the summary's writer reaches it through
// this description.
template <>
struct Describe<services::LinkTarget> {
  static constexpr Shape shape = Shape::Union;
  static constexpr VariantEntry variants[] = {
      variant<services::LinkTarget, services::UriTarget>("uri"),
      variant<services::LinkTarget, services::PageTarget>("page"),
  };
  static_assert(variants_in_order<services::LinkTarget>(variants));
  static constexpr UnionInfo info{"kind", "internally tagged enum LinkTarget", variants,
                                  &alternative_index<services::LinkTarget>};
};

template <>
struct Describe<services::AnnotationSummary> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::AnnotationSummary::id>("id"),
      field<&services::AnnotationSummary::subtype>("subtype"),
      field<&services::AnnotationSummary::rect>("rect"),
      field<&services::AnnotationSummary::contents>("contents", Presence::Optional),
      field<&services::AnnotationSummary::link>("link", Presence::Optional).left_out_when_none(),
  };
  static constexpr RecordInfo info{"struct AnnotationSummary", fields};
};

template <>
struct Describe<FlattenDocumentRequest> {
  static constexpr Shape shape = Shape::Record;
  // Both switches are required: leaving out formFields is an error, not false.
  static constexpr FieldEntry fields[] = {
      field<&FlattenDocumentRequest::handle>("handle"),
      field<&FlattenDocumentRequest::annotations>("annotations"),
      field<&FlattenDocumentRequest::form_fields>("formFields"),
  };
  static constexpr RecordInfo info{"struct FlattenDocumentRequest", fields};
};

template <>
struct Describe<FlattenResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&FlattenResult::document, LinkedReply<session::DocInfo>>("document"),
      field<&FlattenResult::flattened>("flattened"),
      field<&FlattenResult::skipped>("skipped"),
      field<&FlattenResult::popups_removed>("popupsRemoved"),
  };
  static constexpr RecordInfo info{"struct FlattenResult", fields};
};

template <>
struct Describe<RemoveMarkupRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&RemoveMarkupRequest::handle>("handle")};
  static constexpr RecordInfo info{"struct RemoveMarkupRequest", fields};
};

// Its document field is linked in the same way as in FlattenResult, so both replies carry the same
// DocInfo shape under "document".
template <>
struct Describe<RemoveMarkupResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&RemoveMarkupResult::document, LinkedReply<session::DocInfo>>("document"),
      field<&RemoveMarkupResult::annotations>("annotations"),
      field<&RemoveMarkupResult::layers>("layers"),
  };
  static constexpr RecordInfo info{"struct RemoveMarkupResult", fields};
};

}  // namespace vellum::records::detail

// These lines stand outside the namespace and therefore spell out full names. A type used with
// read_json or write_json elsewhere without such a line compiles but fails to link.
VELLUM_RECORDS_READER(vellum::records::AnnotationInput);
VELLUM_RECORDS_READER(vellum::records::AddAnnotationRequest);
VELLUM_RECORDS_READER(vellum::records::DeleteAnnotationRequest);
VELLUM_RECORDS_READER(vellum::records::FlattenDocumentRequest);
VELLUM_RECORDS_READER(vellum::records::RemoveMarkupRequest);
VELLUM_RECORDS_WRITER(vellum::services::AnnotationSummary);
// The lists need lines of their own: instantiating the writer for the element type does not
// provide one for a vector of it, nor for a vector of vectors.
VELLUM_RECORDS_WRITER(std::vector<vellum::services::AnnotationSummary>);
VELLUM_RECORDS_WRITER(std::vector<std::vector<vellum::services::AnnotationSummary>>);
VELLUM_RECORDS_WRITER(vellum::records::FlattenResult);
VELLUM_RECORDS_WRITER(vellum::records::RemoveMarkupResult);
