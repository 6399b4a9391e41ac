// The frame of a text or choice widget's appearance: its box, rotation, background and border.
#include <cmath>

#include "operands.hpp"
#include "resolve.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {

namespace {

using detail::real;

// A missing key and a value that is not a number give the same empty result, so callers simply
// keep their default.
std::optional<double> number_entry(const pdf::Document& doc, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = detail::entry(doc, dict, key);
  return value ? value->as_number() : std::nullopt;
}

}  // namespace

// Takes exactly four numbers, each of which may be a reference. The corners stay in stored order,
// so x1 can be less than x0.
std::optional<WidgetRect> read_widget_rect(const pdf::Document& doc, const pdf::Array& rect) {
  if (rect.size() != 4) return std::nullopt;
  double numbers[4];
  for (std::size_t i = 0; i < 4; ++i) {
    std::optional<double> number = detail::resolve_once(doc, rect[i]).as_number();
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  return WidgetRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// A BS dictionary wins over the Border array: once BS is found, Border is not read, even if BS
// gives no width. What neither sets keeps the WidgetBorder default.
std::optional<WidgetBorder> read_widget_border(const pdf::Dictionary& widget, const pdf::Document& doc,
                                               pdf::ContentOperation colour) {
  WidgetBorder border;
  border.colour = std::move(colour);
  if (const pdf::Dictionary* bs = detail::dict_entry(doc, widget, "BS")) {
    if (std::optional<double> width = number_entry(doc, *bs, "W")) border.width = *width;
    if (const pdf::Object* style = detail::entry(doc, *bs, "S"); style && style->as_name())
      border.style = style->as_name()->bytes;
    if (const pdf::Object* dash = detail::entry(doc, *bs, "D"); dash && dash->as_array())
      border.dash = *dash->as_array();
  } else if (const pdf::Object* old = detail::entry(doc, widget, "Border"); old && old->as_array()) {
    const pdf::Array& items = *old->as_array();
    // The width is the third item, so [0 0 2] gives 2; a shorter array leaves the default width.
    if (items.size() >= 3)
      if (std::optional<double> width = detail::resolve_once(doc, items[2]).as_number()) border.width = *width;
  }
  // Not above 0, NaN included: there is no border.
  if (!(border.width > 0)) return std::nullopt;
  return border;
}

// Returns false only for an unusable Rect, and then input is untouched. Otherwise rotation,
// background and border are cleared before MK is looked up, so a reused input carries nothing over
// from the previous widget.
bool read_widget_frame(const pdf::Document& doc, const pdf::Dictionary& widget, WidgetAppearanceInput& input) {
  const pdf::Object* rect_entry = detail::entry(doc, widget, "Rect");
  const pdf::Array* rect_items = rect_entry ? rect_entry->as_array() : nullptr;
  std::optional<WidgetRect> rect = rect_items ? read_widget_rect(doc, *rect_items) : std::nullopt;
  if (!rect) return false;
  input.width = std::fabs(rect->x1 - rect->x0);
  input.height = std::fabs(rect->y1 - rect->y0);
  input.rotation = 0;
  input.background.reset();
  input.border.reset();
  const pdf::Dictionary* mk = detail::dict_entry(doc, widget, "MK");
  if (!mk) return true;
  // The % operator keeps the sign of its left side, hence the second round: -90 becomes 270, and
  // 450 becomes 90.
  if (std::optional<std::int64_t> r = detail::integer_entry(doc, *mk, "R"))
    input.rotation = static_cast<int>(((*r % 360) + 360) % 360);
  // At a quarter turn the frame is laid out in its own unturned space: a 100 by 20 Rect gives
  // width 20 and height 100.
  if (input.rotation == 90 || input.rotation == 270) std::swap(input.width, input.height);
  if (const pdf::Object* bg = mk->get("BG")) input.background = color_array_op(doc, *bg, false);
  const pdf::Object* bc = mk->get("BC");
  // Without a usable BC there is no border, whatever width BS or Border gives.
  std::optional<pdf::ContentOperation> stroke = bc ? color_array_op(doc, *bc, true) : std::nullopt;
  if (stroke) input.border = read_widget_border(widget, doc, std::move(*stroke));
  return true;
}

// The background goes first so that the border paints over its edges. No q or Q is emitted here,
// so colour, line width and dash stay set for the operators that follow.
std::vector<pdf::ContentOperation> build_widget_frame(const WidgetAppearanceInput& input) {
  std::vector<pdf::ContentOperation> ops;
  const double w = input.width;
  const double h = input.height;
  if (input.background) {
    ops.push_back(*input.background);
    ops.push_back(pdf::op("re", {real(0), real(0), real(w), real(h)}));
    ops.push_back(pdf::op("f"));
  }
  if (input.border) {
    const WidgetBorder& border = *input.border;
    const double bw = border.width;
    ops.push_back(border.colour);
    ops.push_back(pdf::op("w", {real(bw)}));
    if (border.style == "D") {
      ops.push_back(pdf::op("d", {pdf::Object(border.dash), pdf::Object(0)}));
    }
    if (border.style == "U") {
      ops.push_back(pdf::op("m", {pdf::Object(0), real(bw * 0.5)}));
      ops.push_back(pdf::op("l", {real(w), real(bw * 0.5)}));
    } else {
      // A stroke spreads equally to both sides of its path, hence the inset of half a width: with
      // w 100 and bw 2 the path runs from 1 to 99 and the ink from 0 to 100.
      ops.push_back(pdf::op("re", {real(bw * 0.5), real(bw * 0.5), real(w - bw), real(h - bw)}));
    }
    ops.push_back(pdf::op("S"));
  }
  ops.push_back(pdf::op("BMC", {pdf::Object::name("Tx")}));
  ops.push_back(pdf::op("EMC"));
  return ops;
}

// Subtype is read without a document at hand, so one stored as a reference is not followed.
std::optional<ObjectRef> is_widget_object(ObjectRef id, const pdf::Object& object) {
  const pdf::Dictionary* dict = object.as_dict();
  const pdf::Object* subtype = dict ? dict->get("Subtype") : nullptr;
  if (!subtype || !subtype->is_name("Widget")) return std::nullopt;
  return id;
}

}  // namespace vellum::forms
