// The form-field records. The listing, as the engine answers it: write_json<engine::FormFieldInfo>,
// <std::vector<engine::FormFieldInfo>>, <engine::ChoiceOption>, <engine::FormFieldKind>; every
// key is always written, a field without a value as null. The requests travel as the session's
// own values: read_json<services::FillFormRequest>, <services::CreateFormFieldRequest>,
// <services::FormFieldStyleRequest>, <services::UpdateFormFieldRequest>; a field's style as the
// form layer's (FieldStyleDto: read inside a creation request, write_json<forms::FieldStyle> as
// the style reply), its enumerations read from a string or a one-key object.

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/engine/types.hpp"
#include "vellum/services/forms.hpp"

namespace vellum::records::detail {

// Describes the form types for the shared codec, so that field listings and styles go out as JSON
// and fill, create, style and update requests come in. The enumerations and records are tables
// only; the behaviour lies in Codec<T>, which picks the table by type. Small types stand before
// the records that use them, and the instantiations at the end turn the tables into callable
// readers and writers. Those lines also fix the direction in which each type can travel on its
// own.
template <>
struct Describe<engine::FormFieldKind> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "FormFieldKind";
  static constexpr std::string_view names[] = {"text",    "checkbox",   "radioButton", "comboBox",
                                               "listBox", "pushButton", "signature",   "unknown"};
};

template <>
struct Describe<engine::ChoiceOption> {
  static constexpr Shape shape = Shape::Record;
  // An option without a label keeps its key, as in {"label":null,"isSelected":false}, so the page
  // must handle null.
  static constexpr FieldEntry fields[] = {
      field<&engine::ChoiceOption::label>("label", Presence::Optional),
      field<&engine::ChoiceOption::is_selected>("isSelected"),
  };
  static constexpr RecordInfo info{"struct ChoiceOption", fields};
};

template <>
struct Describe<engine::FormFieldInfo> {
  static constexpr Shape shape = Shape::Record;
  // value and isChecked are separate optionals, and the table does not link either to kind. rect
  // names no codec, so it takes the one its type already has.
  static constexpr FieldEntry fields[] = {
      field<&engine::FormFieldInfo::page_index>("pageIndex"),
      field<&engine::FormFieldInfo::name>("name"),
      field<&engine::FormFieldInfo::kind>("kind"),
      field<&engine::FormFieldInfo::rect>("rect"),
      field<&engine::FormFieldInfo::value>("value", Presence::Optional),
      field<&engine::FormFieldInfo::is_checked>("isChecked", Presence::Optional),
      field<&engine::FormFieldInfo::is_read_only>("isReadOnly"),
      field<&engine::FormFieldInfo::options>("options"),
  };
  static constexpr RecordInfo info{"struct FormFieldInfo", fields};
};

template <>
struct Describe<forms::FieldFont> {
  static constexpr Shape shape = Shape::Enumeration;
  // The wire name carries a suffix that the C++ type FieldFont lacks, as do the next two
  // enumerations and the style record.
  static constexpr std::string_view name = "FieldFontDto";
  static constexpr std::string_view names[] = {"helvetica", "times", "courier"};
};

template <>
struct Describe<forms::CheckStyle> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "CheckStyleDto";
  static constexpr std::string_view names[] = {"check", "cross", "circle", "square"};
};

template <>
struct Describe<forms::NewFieldKind> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "NewFieldKindDto";
  // Narrower than FormFieldKind: a listing may report eight kinds, but a creation request can name
  // just these two.
  static constexpr std::string_view names[] = {"text", "checkbox"};
};

template <>
struct Describe<forms::FieldStyle> {
  static constexpr Shape shape = Shape::Record;
  // No entry has a fallback or a presence mark. A creation request may leave out the whole style,
  // but this table supplies no defaults for one given in part.
  static constexpr FieldEntry fields[] = {
      field<&forms::FieldStyle::font>("font"),
      field<&forms::FieldStyle::font_size>("fontSize"),
      field<&forms::FieldStyle::color>("color"),
      field<&forms::FieldStyle::check_style>("checkStyle"),
  };
  static constexpr RecordInfo info{"struct FieldStyleDto", fields};
};

template <>
struct Describe<services::FillFormRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::FillFormRequest::handle>("handle"),
      field<&services::FillFormRequest::values>("values"),
  };
  static constexpr RecordInfo info{"struct FillFormRequest", fields};
};

template <>
struct Describe<services::CreateFormFieldRequest> {
  static constexpr Shape shape = Shape::Record;
  // A missing style reads as no value, which leaves the choice of a default to the code that
  // creates the field.
  static constexpr FieldEntry fields[] = {
      field<&services::CreateFormFieldRequest::handle>("handle"),
      field<&services::CreateFormFieldRequest::page_index>("pageIndex"),
      field<&services::CreateFormFieldRequest::rect>("rect"),
      field<&services::CreateFormFieldRequest::kind>("kind"),
      field<&services::CreateFormFieldRequest::name>("name"),
      field<&services::CreateFormFieldRequest::style>("style", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct CreateFormFieldRequest", fields};
};

template <>
struct Describe<services::FormFieldStyleRequest> {
  static constexpr Shape shape = Shape::Record;
  // rect may be absent, and the handler then has only the page and the name to find the field by.
  static constexpr FieldEntry fields[] = {
      field<&services::FormFieldStyleRequest::handle>("handle"),
      field<&services::FormFieldStyleRequest::page_index>("pageIndex"),
      field<&services::FormFieldStyleRequest::name>("name"),
      field<&services::FormFieldStyleRequest::rect>("rect", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct FormFieldStyleRequest", fields};
};

template <>
struct Describe<services::UpdateFormFieldRequest> {
  static constexpr Shape shape = Shape::Record;
  // Only handle, pageIndex and name lack a presence mark. A request with just these reads with the
  // other six empty, so the handler can tell a setting that was not sent from one to change. rect
  // and newRect are separate keys and must not be merged.
  static constexpr FieldEntry fields[] = {
      field<&services::UpdateFormFieldRequest::handle>("handle"),
      field<&services::UpdateFormFieldRequest::page_index>("pageIndex"),
      field<&services::UpdateFormFieldRequest::name>("name"),
      field<&services::UpdateFormFieldRequest::rect>("rect", Presence::OptionalDefaultNone),
      field<&services::UpdateFormFieldRequest::new_rect>("newRect", Presence::OptionalDefaultNone),
      field<&services::UpdateFormFieldRequest::font>("font", Presence::OptionalDefaultNone),
      field<&services::UpdateFormFieldRequest::font_size>("fontSize", Presence::OptionalDefaultNone),
      field<&services::UpdateFormFieldRequest::color>("color", Presence::OptionalDefaultNone),
      field<&services::UpdateFormFieldRequest::check_style>("checkStyle", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct UpdateFormFieldRequest", fields};
};

}  // namespace vellum::records::detail

// Each line emits the entry points for one direction. A file that called write_json on one of
// these requests would find no definition here to link to.
VELLUM_RECORDS_READER(vellum::services::FillFormRequest);
VELLUM_RECORDS_READER(vellum::services::CreateFormFieldRequest);
VELLUM_RECORDS_READER(vellum::services::FormFieldStyleRequest);
VELLUM_RECORDS_READER(vellum::services::UpdateFormFieldRequest);
// Writer only: a style is read as part of CreateFormFieldRequest, whose reader instantiates the
// nested codec itself.
VELLUM_RECORDS_WRITER(vellum::forms::FieldStyle);
VELLUM_RECORDS_WRITER(vellum::engine::FormFieldKind);
VELLUM_RECORDS_WRITER(vellum::engine::ChoiceOption);
VELLUM_RECORDS_WRITER(vellum::engine::FormFieldInfo);
// The vector is a type of its own to the templates, so the line for a single FormFieldInfo does
// not provide it.
VELLUM_RECORDS_WRITER(std::vector<vellum::engine::FormFieldInfo>);
