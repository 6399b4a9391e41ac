// Widgets found only from their field's Kids, read as a listing of fields shows them.
#include "vellum/forms/kid_widgets.hpp"

#include <algorithm>
#include <map>

#include "field_flags.hpp"
#include "resolve.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {

namespace {

// Without T or Parent, nothing in the widget itself leads to its field; only the field's Kids
// does.
bool names_no_field(const pdf::Dictionary& widget) {
  const pdf::Object* subtype = widget.get("Subtype");
  return subtype && subtype->is_name("Widget") && !widget.contains("T") && !widget.contains("Parent");
}

// Each such widget and the field whose Kids lists it (the first one met).
std::map<ObjectRef, ObjectRef> fields_of_kid_widgets(const pdf::Document& doc) {
  std::map<ObjectRef, ObjectRef> out;
  for (ObjectRef node : doc::FieldTree(doc).nodes()) {
    const pdf::Dictionary* field = doc.follow(node) ? doc.follow(node)->as_dict() : nullptr;
    const pdf::Array* kids = field ? field->array_at(doc, "Kids") : nullptr;
    if (!kids) continue;
    for (const pdf::Object& kid : *kids) {
      // A kid written directly in the array has no reference, so it could not be matched against a
      // page's annotations and is skipped.
      const auto ref = kid.as_reference();
      const pdf::Object* object = ref ? doc.follow(*ref) : nullptr;
      const pdf::Dictionary* widget = object ? object->as_dict() : nullptr;
      // emplace keeps the existing entry, so a widget listed by two fields stays with the first.
      if (widget && names_no_field(*widget)) out.emplace(*ref, node);
    }
  }
  return out;
}

// Type and flags are looked up from the field, as the widget has no Parent to inherit through. For
// Btn the push button flag is tested before the radio flag, and with neither set the field is a
// check box; a Ch field is a list box unless its combo flag is set.
KidWidgetKind kind_of_field(const pdf::Document& doc, const pdf::Dictionary& field) {
  const pdf::Object* type = inherited_field_entry(doc, field, "FT");
  const std::int64_t flags = detail::field_flags(doc, field);
  if (!type) return KidWidgetKind::Unknown;
  if (type->is_name("Tx")) return KidWidgetKind::Text;
  if (type->is_name("Sig")) return KidWidgetKind::Signature;
  if (type->is_name("Ch")) return (flags & detail::kCombo) ? KidWidgetKind::ComboBox : KidWidgetKind::ListBox;
  if (!type->is_name("Btn")) return KidWidgetKind::Unknown;
  if (flags & detail::kPushbutton) return KidWidgetKind::PushButton;
  return (flags & detail::kRadio) ? KidWidgetKind::RadioButton : KidWidgetKind::Checkbox;
}

// Only a name object counts as a state; a string or a missing entry gives nullopt.
std::optional<std::string> state_name(const pdf::Object* value) {
  const pdf::Name* name = value ? value->as_name() : nullptr;
  return name ? std::optional<std::string>(name->bytes) : std::nullopt;
}

// The first state of AP's N other than Off: the one that turns the button on.
std::optional<std::string> kid_on_state(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Dictionary* ap = detail::dict_entry(doc, widget, "AP");
  const pdf::Dictionary* normal = ap ? detail::dict_entry(doc, *ap, "N") : nullptr;
  // No fallback name is made up here, so a radio button without state appearances ends up with no
  // value.
  if (!normal) return std::nullopt;
  for (const std::string& key : normal->keys())
    if (key != "Off") return key;
  return std::nullopt;
}

// A missing or unreadable Rect gives a default rectangle instead of an error, so the widget is
// still listed. Corners may be stored in either order, hence the normalising.
util::Rect normalised_rect(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Object* value = detail::entry(doc, widget, "Rect");
  const pdf::Array* array = value ? value->as_array() : nullptr;
  if (!array) return {};
  const auto rect = read_widget_rect(doc, *array);
  if (!rect) return {};
  return util::Rect{static_cast<float>(rect->x0), static_cast<float>(rect->y0), static_cast<float>(rect->x1),
                    static_cast<float>(rect->y1)}
      .normalised();
}

// The selected options: V names them by export value (one, or an array of them).
std::vector<KidWidgetOption> kid_options(const pdf::Document& doc, const pdf::Dictionary& field,
                                         std::optional<std::string>& value) {
  // With V "b" and options ("a", "Alpha") and ("b", "Beta"), both displays are returned, Beta is
  // marked selected and value becomes "Beta".
  std::vector<std::string> chosen;
  if (const pdf::Object* v = inherited_field_entry(doc, field, "V")) {
    if (const pdf::Array* many = v->as_array()) {
      for (const pdf::Object& item : *many) chosen.push_back(decode_field_text(detail::resolve_once(doc, item)));
    } else if (v->as_string()) {
      chosen.push_back(decode_field_text(*v));
    }
  }
  std::vector<KidWidgetOption> out;
  for (const FieldOption& option : choice_options(doc, field)) {
    const bool selected = std::find(chosen.begin(), chosen.end(), option.export_value) != chosen.end();
    // Takes the display text, not the export value, and only for the first selected option in list
    // order; further selections show up only in their own flags.
    if (selected && !value) value = option.display;
    out.push_back({option.display, selected});
  }
  return out;
}

// Name, kind, flags, value and options come from the field; rectangle, shown state and appearances
// come from the widget.
KidWidget read_kid_widget(const pdf::Document& doc, ObjectRef widget_ref, const pdf::Dictionary& widget,
                          ObjectRef field_ref, const pdf::Dictionary& field) {
  KidWidget out;
  out.widget = widget_ref;
  out.name = doc::field_full_name(doc, field_ref);
  out.kind = kind_of_field(doc, field);
  out.rect = normalised_rect(doc, widget);
  // Bit 1 of Ff is ReadOnly.
  out.is_read_only = (detail::field_flags(doc, field) & 1) != 0;
  const std::optional<std::string> shown = state_name(detail::entry(doc, widget, "AS"));
  switch (out.kind) {
    case KidWidgetKind::Text:
      // A text field whose V is missing or not a string reports an empty value, not an absent one.
      if (const pdf::Object* v = inherited_field_entry(doc, field, "V"); v && v->as_string())
        out.value = decode_field_text(*v);
      else
        out.value = "";
      break;
    case KidWidgetKind::Checkbox:
      // A box without AS reports "Yes" as its value yet counts as unchecked; with AS Off the value
      // is "Off".
      out.value = shown.value_or("Yes");
      out.is_checked = shown && *shown != "Off";
      break;
    case KidWidgetKind::RadioButton:
      // The value is the state this button would turn on, whether or not it is on now, which tells
      // the buttons of one group apart.
      out.value = kid_on_state(doc, widget);
      out.is_checked = shown && *shown != "Off";
      break;
    case KidWidgetKind::ComboBox:
    case KidWidgetKind::ListBox: out.options = kid_options(doc, field, out.value); break;
    // Push buttons, signatures and unknown kinds keep the value and options they were constructed
    // with.
    default: break;
  }
  return out;
}

}  // namespace

// Matches the widgets collected from Kids against each page's annotations, so a widget that no
// page lists is left out. Results follow page order, then annotation order.
std::vector<KidWidget> widgets_named_only_by_their_field(const doc::DocModel& model) {
  const pdf::Document& doc = model.document;
  const std::map<ObjectRef, ObjectRef> fields = fields_of_kid_widgets(doc);
  std::vector<KidWidget> out;
  // Returns before the page lookup is built, so documents without such widgets skip the walk over
  // pages.
  if (fields.empty()) return out;
  const doc::PageLookup pages(model);
  for (std::uint32_t page = 0; page < pages.count(); ++page) {
    auto annotations = doc::doc_page_annotations(model, pages, page);
    // A page whose annotations cannot be read is passed over, and the rest are still listed.
    if (!annotations) continue;
    for (std::size_t i = 0; i < annotations->size(); ++i) {
      const ObjectRef ref = (*annotations)[i];
      const auto found = fields.find(ref);
      if (found == fields.end()) continue;
      const pdf::Object* widget = doc.follow(ref);
      const pdf::Object* field = doc.follow(found->second);
      if (!widget || !widget->as_dict() || !field || !field->as_dict()) continue;
      KidWidget read = read_kid_widget(doc, ref, *widget->as_dict(), found->second, *field->as_dict());
      read.page_index = page;
      // The position among all the page's annotations, not just its widgets.
      read.annotation_index = i;
      out.push_back(std::move(read));
    }
  }
  return out;
}

// Covers every widget on the page, with or without its own name. The index counts other
// annotations too: a link followed by a widget gives index 1. A page that cannot be read gives an
// empty list.
std::vector<PlacedWidget> page_widget_rects(const doc::DocModel& model, std::uint32_t page_index) {
  const pdf::Document& doc = model.document;
  std::vector<PlacedWidget> out;
  auto annotations = doc::doc_page_annotations(model, page_index);
  if (!annotations) return out;
  for (std::size_t i = 0; i < annotations->size(); ++i) {
    const pdf::Object* object = doc.follow((*annotations)[i]);
    const pdf::Dictionary* widget = object ? object->as_dict() : nullptr;
    const pdf::Object* subtype = widget ? widget->get("Subtype") : nullptr;
    if (subtype && subtype->is_name("Widget")) out.push_back({i, normalised_rect(doc, *widget)});
  }
  return out;
}

}  // namespace vellum::forms
