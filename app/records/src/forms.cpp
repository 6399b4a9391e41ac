// The form-field listing, as the engine answers it: write_json<engine::FormFieldInfo>,
// <std::vector<engine::FormFieldInfo>>, <engine::ChoiceOption>, <engine::FormFieldKind>. Every
// key is always written, a field without a value as null.

#include "record_codec.hpp"
#include "instantiate.hpp"
#include "vellum/engine/types.hpp"

namespace vellum::records::detail {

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
  static constexpr FieldEntry fields[] = {
      field<&engine::ChoiceOption::label>("label", Presence::Optional),
      field<&engine::ChoiceOption::is_selected>("isSelected"),
  };
  static constexpr RecordInfo info{"struct ChoiceOption", fields};
};

template <>
struct Describe<engine::FormFieldInfo> {
  static constexpr Shape shape = Shape::Record;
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

}  // namespace vellum::records::detail

VELLUM_RECORDS_WRITER(vellum::engine::FormFieldKind);
VELLUM_RECORDS_WRITER(vellum::engine::ChoiceOption);
VELLUM_RECORDS_WRITER(vellum::engine::FormFieldInfo);
VELLUM_RECORDS_WRITER(std::vector<vellum::engine::FormFieldInfo>);
