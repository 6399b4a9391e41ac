#pragma once
// Field values on a file the engine has filled and saved: the engine writes text values and
// check-box and radio states its own way, and leaves combo and list boxes to us. These put the
// values where viewers read them. They are called in this order on one document loaded from
// the engine's bytes: normalize_button_states, set_button_values, set_choice_values,
// set_text_field_values.
//
// Fields are addressed by full name (field_full_name, appearance.hpp), byte for byte. Every
// object is looked at in ascending object number. A field object is the widget itself when it
// carries its own T, else the object its own Parent references.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "vellum/forms/forms.hpp"
#include "vellum/pdf/document.hpp"

namespace vellum::forms {

// Full field name to the value the user gave.
using FieldValues = std::map<std::string, std::string>;

// AS and V entries of buttons (and of anything with an AS) that the engine wrote as strings
// "/Name" become the names; answers how many entries changed.
std::uint64_t normalize_button_states(pdf::Document& doc);

// Check boxes and radio groups by name: a value naming a widget's on-state turns on exactly the
// widgets with that state (a radio group always works so); otherwise a check box is on for
// "on", "Yes", "true" or "1". Sets each widget's AS, the field's V, and removes a kid widget's
// own V. Push buttons and unknown names are left alone. Answers the widgets written.
std::uint64_t set_button_values(pdf::Document& doc, const FieldValues& values);

// Combo and list boxes by name: the option whose label, else whose export value, equals the
// value; an editable combo box also takes other text. Writes V (and I for a list box) only
// when every value passed. Errors: NotAChoice (a name of no choice field), NotAnOption.
std::expected<void, FormError> set_choice_values(pdf::Document& doc, const FieldValues& values);

// Text fields by name: the engine writes V into the widgets it filled, but the field's own V
// is what viewers read when the field has kid widgets. Sets V on each named text field's field
// object as a text string and removes the kids' own V; answers the fields written.
std::uint64_t set_text_field_values(pdf::Document& doc, const FieldValues& values);

}  // namespace vellum::forms
