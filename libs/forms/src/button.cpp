// Field values on the file the engine filled: button states as names, check boxes and radio
// groups switched by name, combo and list box values, and text values on their field objects.
#include <algorithm>
#include <map>

#include "field_flags.hpp"
#include "resolve.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/forms/button.hpp"
#include "vellum/pdf/text_string.hpp"

namespace vellum::forms {

namespace {

using detail::kCombo;
using detail::kEdit;
using detail::kPushbutton;
using detail::kRadio;

bool is_widget(const pdf::Dictionary& dict) {
  const pdf::Object* subtype = dict.get("Subtype");
  return subtype && subtype->is_name("Widget");
}

// The type is looked up through the parents as well, because a kid widget often leaves FT to its
// field.
bool field_type_is(const pdf::Document& doc, const pdf::Dictionary& widget, std::string_view type) {
  const pdf::Object* ft = inherited_field_entry(doc, widget, "FT");
  return ft && ft->is_name(type);
}

// The field a widget's value belongs on: itself when it has its own T, else the object its own
// Parent references; nothing when Parent is not a reference.
std::optional<ObjectRef> field_object_of(ObjectRef id, const pdf::Dictionary& widget) {
  // T is tested before Parent: a named field inside a larger one has both, and its value belongs
  // on itself, not on the parent that only groups it.
  if (widget.contains("T")) return id;
  const pdf::Object* parent = widget.get("Parent");
  return parent ? parent->as_reference() : std::nullopt;
}

// Answers nothing for a null dictionary and for one holding Off alone, which lets on_state_of move
// on from N to D.
std::optional<std::string> first_on_state(const pdf::Dictionary* states) {
  if (!states) return std::nullopt;
  for (const std::string& key : states->keys())
    if (key != "Off") return key;
  return std::nullopt;
}

// The first key, in stored order, of AP's N other than Off; else of AP's D.
std::optional<std::string> on_state_of(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Dictionary* ap = detail::dict_entry(doc, widget, "AP");
  if (!ap) return std::nullopt;
  if (auto state = first_on_state(detail::dict_entry(doc, *ap, "N"))) return state;
  return first_on_state(detail::dict_entry(doc, *ap, "D"));
}

// A widget of a named field, as the setters find it.
struct NamedWidget {
  // The full name, as field_full_name builds it, by which the setters look up the caller's values.
  std::string name;
  ObjectRef widget;
  // Equal to widget when the field is its own widget; the setters compare the two to tell kid
  // widgets apart.
  ObjectRef field;
};

// Every widget, in ascending object number, of the fields of the given type whose full name
// the filter accepts.
template <typename Accept>
std::vector<NamedWidget> named_widgets(const pdf::Document& doc, std::string_view type, Accept&& accept) {
  // References are collected, not pointers, so the callers can change the document after the walk
  // is over. A widget without a full name, or without an object to hold its value, is left out.
  std::vector<NamedWidget> found;
  for (const auto& [ref, object] : doc.objects) {
    const pdf::Dictionary* dict = object.as_dict();
    if (!dict || !is_widget(*dict) || !field_type_is(doc, *dict, type) || !accept(doc, *dict)) continue;
    std::optional<std::string> name = field_full_name(doc, *dict);
    if (!name) continue;
    std::optional<ObjectRef> field = field_object_of(ref, *dict);
    if (!field) continue;
    found.push_back({std::move(*name), ref, *field});
  }
  return found;
}

// Null both for a missing object and for one that is not a dictionary; the setters skip such a
// target.
pdf::Dictionary* dict_mut(pdf::Document& doc, ObjectRef ref) {
  pdf::Object* object = doc.objects.get_mut(ref);
  return object ? object->as_dict_mut() : nullptr;
}

const pdf::Dictionary* dict_of(const pdf::Document& doc, ObjectRef ref) {
  const pdf::Object* object = doc.find(ref);
  return object ? object->as_dict() : nullptr;
}

// A name the engine wrote as the string "/Name".
std::optional<pdf::Object> as_state_name(const pdf::Object* value) {
  const pdf::String* string = value ? value->as_string() : nullptr;
  // At least one character must follow the slash: "/Yes" gives the name Yes, while "/" and "Yes"
  // give nothing. The size test also guards the access to the first byte.
  if (!string || string->bytes.size() <= 1 || string->bytes[0] != '/') return std::nullopt;
  return pdf::Object::name(std::string_view(string->bytes).substr(1));
}

// Matches exact case only, so "yes", "On" and "True" do not switch a box on.
bool is_on_word(const std::string& value) { return value == "on" || value == "Yes" || value == "true" || value == "1"; }

struct ButtonWidget {
  ObjectRef widget;
  ObjectRef field;
  // Empty when the widget's appearances offer no state but Off; such a widget can never be turned
  // on.
  std::optional<std::string> on_state;
  bool radio = false;
};

// Switches all widgets sharing one full name together, then writes the resulting state on each
// field object behind them.
std::uint64_t set_group(pdf::Document& doc, const std::vector<ButtonWidget>& group, const std::string& value) {
  // One widget with the radio flag makes the whole group follow the radio rule.
  const bool radio = std::any_of(group.begin(), group.end(), [](const ButtonWidget& b) { return b.radio; });
  // An empty on_state never equals the value, not even an empty one.
  const bool names_state =
      std::any_of(group.begin(), group.end(), [&](const ButtonWidget& b) { return b.on_state == value; });
  std::string field_value = "Off";
  bool field_value_taken = false;
  std::uint64_t written = 0;
  for (const ButtonWidget& button : group) {
    bool on = false;
    // A state name wins over the on words. With check boxes whose states are "A" and "1", the
    // value "1" turns on just the second; with "A" and "B" it names no state, so as an on word it
    // turns on both. In a radio group "true" turns on nothing unless a state has that name.
    if (button.on_state) on = radio || names_state ? *button.on_state == value : is_on_word(value);
    // V holds a single name, so the first widget turned on supplies it; when none is on, V stays
    // Off.
    if (on && !field_value_taken) {
      field_value = *button.on_state;
      field_value_taken = true;
    }
    pdf::Dictionary* widget = dict_mut(doc, button.widget);
    if (!widget) continue;
    widget->set("AS", pdf::Object::name(on ? *button.on_state : std::string("Off")));
    ++written;
    // The value belongs on the field object, and an own V left on the kid could contradict it. A
    // widget that is its own field keeps its entry, which is overwritten below.
    if (button.widget != button.field) widget->remove("V");
  }
  // Kids of one field repeat the same reference; sorting brings equal ones together so that unique
  // can drop them. Separate field objects with the same full name remain, and each receives V.
  std::vector<ObjectRef> fields;
  for (const ButtonWidget& button : group) fields.push_back(button.field);
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  for (ObjectRef ref : fields)
    if (pdf::Dictionary* field = dict_mut(doc, ref)) field->set("V", pdf::Object::name(field_value));
  return written;
}

struct ChoiceWrite {
  ObjectRef field;
  pdf::Object value;
  std::optional<std::int64_t> list_index;  // list boxes with a matching option: I
};

// Works out one write without changing the document, so that set_choice_values can still refuse
// the whole request. The flags and options are read from the field object, not from the widget
// that led to it.
std::expected<ChoiceWrite, FormError> choice_write(const pdf::Document& doc,
                                                   const std::map<std::string, ObjectRef>& fields,
                                                   const std::string& name, const std::string& value) {
  auto found = fields.find(name);
  const pdf::Dictionary* field = found == fields.end() ? nullptr : dict_of(doc, found->second);
  if (!field) return std::unexpected(FormError::not_a_choice(name));
  const std::int64_t flags = detail::field_flags(doc, *field);
  const std::vector<FieldOption> options = choice_options(doc, *field);
  // Labels are searched through all options before any export value is tried. With the options
  // label "2" export "1" and label "3" export "2", the value "2" picks the first option and stores
  // "1".
  auto match = std::find_if(options.begin(), options.end(), [&](const FieldOption& o) { return o.display == value; });
  if (match == options.end())
    match = std::find_if(options.begin(), options.end(), [&](const FieldOption& o) { return o.export_value == value; });
  ChoiceWrite write{found->second, {}, std::nullopt};
  if (match != options.end()) {
    write.value = pdf::pdf_text_string(match->export_value);
    // The zero-based place in the options, for list boxes only: a match on the third option gives
    // 2.
    if ((flags & kCombo) == 0) write.list_index = match - options.begin();
  } else if ((flags & kCombo) != 0 && (flags & kEdit) != 0) {
    write.value = pdf::pdf_text_string(value);
  } else {
    return std::unexpected(FormError::not_an_option(value, name));
  }
  return write;
}

}  // namespace

// Finds the entries first and changes them in a second pass, so the object table is not modified
// while it is being walked.
std::uint64_t normalize_button_states(pdf::Document& doc) {
  std::vector<ObjectRef> candidates;
  for (const auto& [ref, object] : doc.objects) {
    const pdf::Dictionary* dict = object.as_dict();
    if (!dict) continue;
    // Only the dictionary's own FT is read; a kid widget that leaves FT to its parent still gets
    // in through its AS.
    const pdf::Object* ft = dict->get("FT");
    if (!(ft && ft->is_name("Btn")) && !dict->contains("AS")) continue;
    if (as_state_name(dict->get("AS")) || as_state_name(dict->get("V"))) candidates.push_back(ref);
  }
  std::uint64_t changed = 0;
  for (ObjectRef ref : candidates) {
    // Needs no null test: the first pass saw a dictionary under each of these references, and
    // nothing is removed in between.
    pdf::Dictionary* dict = dict_mut(doc, ref);
    // AS and V are counted separately, so a field that is its own widget with both as "/Yes" adds
    // 2.
    for (const char* key : {"AS", "V"}) {
      if (std::optional<pdf::Object> name = as_state_name(dict->get(key))) {
        dict->set(key, std::move(*name));
        ++changed;
      }
    }
  }
  return changed;
}

// Widgets are grouped by full name before anything is written, because set_group must know all
// states of a group to decide whether the value names one of them.
std::uint64_t set_button_values(pdf::Document& doc, const FieldValues& values) {
  if (values.empty()) return 0;
  std::map<std::string, std::vector<ButtonWidget>> groups;
  // Push buttons share the type Btn but keep no on or off state, so they are sorted out by their
  // flag.
  auto not_push_button = [](const pdf::Document& d, const pdf::Dictionary& w) {
    return (detail::field_flags(d, w) & kPushbutton) == 0;
  };
  for (NamedWidget& named : named_widgets(doc, "Btn", not_push_button)) {
    if (!values.contains(named.name)) continue;
    const pdf::Dictionary& widget = *dict_of(doc, named.widget);
    groups[named.name].push_back(
        {named.widget, named.field, on_state_of(doc, widget), (detail::field_flags(doc, widget) & kRadio) != 0});
  }
  std::uint64_t written = 0;
  // The lookup with at cannot throw, since groups were only made for names found in values.
  for (const auto& [name, group] : groups) written += set_group(doc, group, values.at(name));
  return written;
}

// Runs in two phases: every value is checked and turned into a write, then all writes are applied.
// One bad value among several therefore leaves the document as it was.
std::expected<void, FormError> set_choice_values(pdf::Document& doc, const FieldValues& values) {
  if (values.empty()) return {};
  std::map<std::string, ObjectRef> fields;
  auto any = [](const pdf::Document&, const pdf::Dictionary&) { return true; };
  // Several widgets may carry one name; emplace keeps the field object of the first, in object
  // order, and ignores the others.
  for (NamedWidget& named : named_widgets(doc, "Ch", any)) fields.emplace(std::move(named.name), named.field);
  std::vector<ChoiceWrite> writes;
  for (const auto& [name, value] : values) {
    auto write = choice_write(doc, fields, name, value);
    if (!write) return std::unexpected(std::move(write.error()));
    writes.push_back(std::move(*write));
  }
  for (ChoiceWrite& write : writes) {
    pdf::Dictionary* field = dict_mut(doc, write.field);
    if (!field) continue;
    field->set("V", std::move(write.value));
    if (write.list_index)
      field->set("I", pdf::Array{pdf::Object(*write.list_index)});
    else
      field->remove("I");
  }
  return {};
}

std::uint64_t set_text_field_values(pdf::Document& doc, const FieldValues& values) {
  if (values.empty()) return 0;
  auto any = [](const pdf::Document&, const pdf::Dictionary&) { return true; };
  // Keyed by the field object, so a field with three kid widgets is written and counted once,
  // while two field objects sharing a name are both written.
  std::map<ObjectRef, std::string> fields;  // field object -> its full name
  std::vector<NamedWidget> kids;
  for (NamedWidget& named : named_widgets(doc, "Tx", any)) {
    if (!values.contains(named.name)) continue;
    // The kid is copied before the next line moves the name out of it; in the other order the copy
    // would lose its name.
    if (named.widget != named.field) kids.push_back(named);
    fields.emplace(named.field, std::move(named.name));
  }
  std::uint64_t written = 0;
  for (const auto& [ref, name] : fields) {
    pdf::Dictionary* field = dict_mut(doc, ref);
    if (!field) continue;
    field->set("V", pdf::pdf_text_string(values.at(name)));
    ++written;
  }
  // Removing the kids' own V lets the field's value apply to them; these removals are not part of
  // the count.
  for (const NamedWidget& kid : kids)
    if (pdf::Dictionary* widget = dict_mut(doc, kid.widget)) widget->remove("V");
  return written;
}

}  // namespace vellum::forms
