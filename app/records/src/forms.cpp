#include "vellum/records/forms.hpp"

#include "engine.hpp"
#include "instantiate.hpp"

namespace vellum::records::detail {

template <>
struct Describe<FormFieldKind> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"text",    "checkbox",   "radioButton", "comboBox",
                                               "listBox", "pushButton", "signature",   "unknown"};
};

template <>
struct Describe<ChoiceOption> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&ChoiceOption::label>("label", Presence::Optional),
      field<&ChoiceOption::is_selected>("isSelected"),
  };
  static constexpr RecordInfo info{"struct ChoiceOption", fields};
};

template <>
struct Describe<FormFieldInfo> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&FormFieldInfo::page_index>("pageIndex"),
      field<&FormFieldInfo::name>("name"),
      field<&FormFieldInfo::kind>("kind"),
      field<&FormFieldInfo::rect>("rect"),
      field<&FormFieldInfo::value>("value", Presence::Optional),
      field<&FormFieldInfo::is_checked>("isChecked", Presence::Optional),
      field<&FormFieldInfo::is_read_only>("isReadOnly"),
      field<&FormFieldInfo::options>("options"),
  };
  static constexpr RecordInfo info{"struct FormFieldInfo", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_WRITER(vellum::records::FormFieldKind);
VELLUM_RECORDS_WRITER(vellum::records::ChoiceOption);
VELLUM_RECORDS_WRITER(vellum::records::FormFieldInfo);
VELLUM_RECORDS_WRITER(std::vector<vellum::records::FormFieldInfo>);
