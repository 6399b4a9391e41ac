// Creating text fields and check boxes, and restyling, moving and resizing fields.
#include <algorithm>
#include <cmath>

#include "resolve.hpp"
#include "vellum/doc/acroform.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/forms/forms.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/text.hpp"

namespace vellum::forms {

namespace {

constexpr float kSmallestCheckBox = 12;
// The cap merged_style puts on a requested size; a larger size already in the field's DA is kept
// when no new one is asked for.
constexpr float kLargestFontSize = 144;
// Size 0 means automatic sizing in a DA, and 0 g is black.
constexpr std::string_view kFormDefaultDa = "/Helv 0 Tf 0 g";

pdf::Array rect_array(const util::Rect& rect) {
  return {pdf::Object(rect.x0), pdf::Object(rect.y0), pdf::Object(rect.x1), pdf::Object(rect.y1)};
}

pdf::Array grey(float value) { return {pdf::Object(value), pdf::Object(value), pdf::Object(value)}; }

pdf::Dictionary border_style(int width) {
  pdf::Dictionary bs;
  bs.set("W", pdf::Object(width));
  bs.set("S", pdf::Object::name("S"));
  return bs;
}

// A check box is a square hanging from the top-left corner of what was drawn, at least 12 on a side.
util::Rect check_box_square(const util::Rect& drawn) {
  // PDF's y axis points up, so the top is the larger y. A drag from (100, 200) to (130, 180) has a
  // shorter side of 20 and gives (100, 180) to (120, 200); one of 4 by 5 is raised to 12 and grows
  // right and down from the same corner.
  const float side =
      std::max(std::min(std::fabs(drawn.x1 - drawn.x0), std::fabs(drawn.y1 - drawn.y0)), kSmallestCheckBox);
  const float left = std::min(drawn.x0, drawn.x1);
  const float top = std::max(drawn.y0, drawn.y1);
  return {left, top - side, left + side, top};
}

// The appearances drawn here are paths and do not use this font; the DA matters to a viewer that
// redraws the box itself, with size 0 leaving the size to it.
std::string check_box_da(const Color& color) { return "/ZaDb 0 Tf " + format_color_ops(color); }

// Drops the step's value and turns its DocError into a FormError, so document calls with different
// result types can share one way of failing.
template <typename T>
std::expected<void, FormError> doc_step(std::expected<T, doc::DocError> result) {
  if (!result) return std::unexpected(FormError::from_doc(std::move(result.error())));
  return {};
}

bool acroform_has_da(const doc::DocModel& model) {
  const pdf::Dictionary* acroform = doc::Catalog(model.document).acroform();
  return acroform && acroform->contains("DA");
}

// The off and on appearances of a check box of that size, as AP's N.
std::expected<pdf::Dictionary, FormError> check_box_states(doc::DocModel& model, double w, double h,
                                                           const FieldStyle& style, std::string_view on_state) {
  auto off = appearance_xobject(model, w, h, draw_button_frame(w, h));
  if (!off) return std::unexpected(std::move(off.error()));
  auto on = appearance_xobject(model, w, h, draw_button_mark(w, h, style));
  if (!on) return std::unexpected(std::move(on.error()));
  pdf::Dictionary normal;
  normal.set("Off", pdf::Object(*off));
  // The key has to be the name that AS and V use for the checked state, since a viewer picks the
  // stream by that name.
  normal.set(on_state, pdf::Object(*on));
  return normal;
}

pdf::Dictionary normal_appearance(pdf::Object n) {
  pdf::Dictionary ap;
  ap.set("N", std::move(n));
  return ap;
}

// The widget's on-state: the first key of its AP's N other than Off, in stored order.
std::string on_state_name(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Dictionary* ap = detail::dict_entry(doc, widget, "AP");
  const pdf::Dictionary* normal = ap ? detail::dict_entry(doc, *ap, "N") : nullptr;
  if (normal)
    for (const std::string& key : normal->keys())
      if (key != "Off") return key;
  // The same name forms_create_field gives to a new box's on-state.
  return "Yes";
}

// Options absent from the update keep the current style. Requested values are clamped: a size of
// 200 becomes 144, a size of -3 becomes 0, and colour components stay within 0 to 1.
FieldStyle merged_style(const FieldStyle& current, const FieldUpdate& update) {
  FieldStyle style = current;
  if (update.font) style.font = *update.font;
  if (update.font_size) style.font_size = std::min(std::max(*update.font_size, 0.0f), kLargestFontSize);
  if (update.color)
    for (std::size_t i = 0; i < 3; ++i) style.color[i] = std::min(std::max((*update.color)[i], 0.0f), 1.0f);
  if (update.check_style) style.check_style = *update.check_style;
  return style;
}

// The order matters: the font is ensured first because the new DA names its resource, and the
// widget is stored before the redraw because that works from the document and finds the field by
// name. If the font step fails, the stored widget is untouched.
std::expected<void, FormError> update_text_field(doc::DocModel& model, ObjectRef ref, pdf::Dictionary widget,
                                                 std::string_view name, const FieldStyle& style) {
  if (auto ensured =
          doc_step(doc::doc_ensure_form_font(model, font_resource_name(style.font), font_base_name(style.font)));
      !ensured)
    return ensured;
  widget.set("DA", pdf::Object::literal(format_da(style)));
  doc::doc_set_object(model, ref, pdf::Object(std::move(widget)));
  regenerate_field_appearance(model.document, name);
  return {};
}

// Rebuilds both states at the given size and replaces the whole AP, so entries other than N, such
// as a pressed look, are not carried over. V and AS are left alone, which keeps the box checked or
// unchecked as it was.
std::expected<void, FormError> update_check_box(doc::DocModel& model, ObjectRef ref, pdf::Dictionary widget,
                                                const FieldStyle& style, double w, double h) {
  widget.set("DA", pdf::Object::literal(check_box_da(style.color)));
  const pdf::Dictionary* old_mk = detail::dict_entry(model.document, widget, "MK");
  // Starting from a copy of the old MK keeps its other entries, such as border and background
  // colours; only the caption changes.
  pdf::Dictionary mk = old_mk ? *old_mk : pdf::Dictionary();
  mk.set("CA", pdf::Object::literal(check_style_caption(style.check_style)));
  widget.set("MK", std::move(mk));
  // Has to be read before AP is replaced below. Keeping the old name, say "On", lets the field's
  // existing V and AS still select the new stream.
  const std::string on_state = on_state_name(model.document, widget);
  if (auto ensured = doc_step(doc::doc_ensure_form_font(model, "ZaDb", "ZapfDingbats")); !ensured) return ensured;
  auto normal = check_box_states(model, w, h, style, on_state);
  if (!normal) return std::unexpected(std::move(normal.error()));
  widget.set("AP", normal_appearance(pdf::Object(std::move(*normal))));
  doc::doc_set_object(model, ref, pdf::Object(std::move(widget)));
  return {};
}

}  // namespace

// Builds one dictionary that is both field and widget, and returns its reference. Fonts and
// appearance streams come first because the dictionary refers to them; the dictionary is then
// added to the model, and its reference is listed among the page's annotations and the form's
// fields.
std::expected<ObjectRef, FormError> forms_create_field(doc::DocModel& model, const NewFieldSpec& spec,
                                                       const FieldStyle& style) {
  if (util::is_blank(spec.name)) return std::unexpected(FormError::empty_name());
  const bool check_box = spec.kind == NewFieldKind::Checkbox;
  const util::Rect rect = check_box ? check_box_square(spec.rect) : spec.rect;
  // At least 1, so a flat or empty rectangle still gives the stream a usable BBox. The Rect entry
  // itself keeps the coordinates as they are.
  const double width = std::max(std::fabs(static_cast<double>(rect.x1) - rect.x0), 1.0);
  const double height = std::max(std::fabs(static_cast<double>(rect.y1) - rect.y0), 1.0);

  pdf::Dictionary widget;
  widget.set("Type", pdf::Object::name("Annot"));
  widget.set("Subtype", pdf::Object::name("Widget"));
  // A text string, so every reader decodes the name as it was given (raw UTF-8 would read as
  // PDFDocEncoding).
  widget.set("T", pdf::pdf_text_string(spec.name));
  widget.set("Rect", rect_array(rect));
  // Flag value 4 is Print: without it the field would show on screen but be left out of printouts.
  widget.set("F", pdf::Object(4));
  pdf::Object appearance;
  if (check_box) {
    widget.set("FT", pdf::Object::name("Btn"));
    // V and AS both have to name a state of AP's N, and here they agree on Off, so a new box
    // starts unchecked.
    widget.set("V", pdf::Object::name("Off"));
    widget.set("AS", pdf::Object::name("Off"));
    widget.set("DA", pdf::Object::literal(check_box_da(style.color)));
    pdf::Dictionary mk;
    // The same greys, and below the same border width, as draw_button_frame uses, so a viewer that
    // redraws the box from MK and BS comes out with a matching frame.
    mk.set("BC", grey(0.35f));
    mk.set("BG", grey(0.95f));
    mk.set("CA", pdf::Object::literal(check_style_caption(style.check_style)));
    widget.set("MK", std::move(mk));
    widget.set("BS", border_style(1));
    if (auto ensured = doc_step(doc::doc_ensure_form_font(model, "ZaDb", "ZapfDingbats")); !ensured)
      return std::unexpected(std::move(ensured.error()));
    auto normal = check_box_states(model, width, height, style, "Yes");
    if (!normal) return std::unexpected(std::move(normal.error()));
    appearance = pdf::Object(std::move(*normal));
  } else {
    widget.set("FT", pdf::Object::name("Tx"));
    widget.set("V", pdf::Object::literal(""));
    widget.set("DA", pdf::Object::literal(format_da(style)));
    widget.set("BS", border_style(0));
    // Ensured even when the style picks another font, because kFormDefaultDa below names Helv.
    if (auto ensured = doc_step(doc::doc_ensure_form_font(model, "Helv", "Helvetica")); !ensured)
      return std::unexpected(std::move(ensured.error()));
    // Only a form without a DA gets one: the fields that inherit an existing DA would take
    // another font, size and colour at their next redraw.
    if (!acroform_has_da(model)) {
      pdf::Dictionary entries;
      entries.set("DA", pdf::Object::literal(kFormDefaultDa));
      if (auto set = doc_step(doc::doc_set_acroform_entries(model, entries)); !set)
        return std::unexpected(std::move(set.error()));
    }
    // The field's own DA names the style's font, which need not be Helv.
    if (auto ensured =
            doc_step(doc::doc_ensure_form_font(model, font_resource_name(style.font), font_base_name(style.font)));
        !ensured)
      return std::unexpected(std::move(ensured.error()));
    // A new text field has an empty value, so its stream has no operators to show.
    auto empty = appearance_xobject(model, width, height, {});
    if (!empty) return std::unexpected(std::move(empty.error()));
    appearance = pdf::Object(*empty);
  }
  // N is a dictionary of states for a check box but a direct reference to one stream for a text
  // field.
  widget.set("AP", normal_appearance(std::move(appearance)));
  const ObjectRef ref = doc::doc_add_object(model, pdf::Object(std::move(widget)));
  // Asks viewers to rebuild field appearances when they open the document.
  pdf::Dictionary need;
  need.set("NeedAppearances", pdf::Object(true));
  if (auto set = doc_step(doc::doc_set_acroform_entries(model, need)); !set)
    return std::unexpected(std::move(set.error()));
  if (auto listed = doc_step(doc::doc_add_page_annotation(model, spec.page_index, ref)); !listed)
    return std::unexpected(std::move(listed.error()));
  if (auto added = doc_step(doc::doc_add_form_field(model, ref)); !added)
    return std::unexpected(std::move(added.error()));
  return ref;
}

// Finds the widget, merges the requested style into its present one, applies the new rectangle,
// then hands over to the check box or text helper, which stores the result.
std::expected<void, FormError> forms_update_field(doc::DocModel& model, std::uint32_t page_index, std::string_view name,
                                                  const std::optional<util::Rect>& rect, const FieldUpdate& update) {
  auto ref = find_field_widget(model, page_index, name, rect);
  if (!ref) return std::unexpected(std::move(ref.error()));
  const pdf::Object* object = model.document.find(*ref);
  if (!object || !object->as_dict()) return std::unexpected(FormError::no_such_field(std::string(name)));
  // A copy, so edits reach the document only when the helper stores it; an error before that
  // leaves the old widget in place.
  pdf::Dictionary widget = *object->as_dict();
  // FT may sit on an ancestor, so looking at the widget alone could take a check box for a text
  // field.
  const pdf::Object* ft = inherited_field_entry(model.document, widget, "FT");
  const bool button = ft && ft->is_name("Btn");
  const FieldStyle style = merged_style(default_appearance(model.document, widget), update);
  if (update.new_rect) {
    util::Rect placed = update.new_rect->normalised();
    if (button) placed = check_box_square(placed);
    widget.set("Rect", rect_array(placed));
  }
  // Used when the widget has no readable Rect. The rectangle is read after new_rect was applied,
  // so a resized box is drawn at its new size.
  double w = 12;
  double h = 12;
  if (std::optional<util::Rect> own = widget_rect(widget)) {
    w = std::max(static_cast<double>(own->x1) - own->x0, 1.0);
    h = std::max(static_cast<double>(own->y1) - own->y0, 1.0);
  }
  if (button) return update_check_box(model, *ref, std::move(widget), style, w, h);
  return update_text_field(model, *ref, std::move(widget), name, style);
}

}  // namespace vellum::forms
