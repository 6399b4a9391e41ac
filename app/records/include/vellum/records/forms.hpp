#pragma once
// The items of the form-field listing. Written only: write_json<FormFieldInfo>,
// <std::vector<FormFieldInfo>>, <ChoiceOption>, <FormFieldKind>. Every key is always written,
// a field without a value as null.

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum::records {

// Written as "text", "checkbox", "radioButton", "comboBox", "listBox", "pushButton",
// "signature", "unknown".
enum class FormFieldKind { Text, Checkbox, RadioButton, ComboBox, ListBox, PushButton, Signature, Unknown };

struct ChoiceOption {
  std::optional<std::string> label;  // the display text; none when the choice has none
  bool is_selected = false;
};

struct FormFieldInfo {
  std::uint32_t page_index = 0;
  std::string name;  // the field's full name
  FormFieldKind kind = FormFieldKind::Unknown;
  Rect rect{};                       // [left, bottom, right, top]; all 0 when the widget states none
  std::optional<std::string> value;  // none when the field has no value
  std::optional<bool> is_checked;    // check boxes and radio buttons only
  bool is_read_only = false;
  std::vector<ChoiceOption> options;  // combo and list boxes; empty for every other kind
};

}  // namespace vellum::records
