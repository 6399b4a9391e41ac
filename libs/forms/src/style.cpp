// A field's style: FormError, the DA text read and written, and locating a field's widget.
#include <cmath>

#include "resolve.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/forms/forms.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::forms {

namespace {

// Size 0 is the PDF convention for a size fitted to the field, and "0 g" is black.
constexpr std::string_view kDefaultDa = "/Helv 0 Tf 0 g";

// An empty list passes too, so a colour operator without operands is accepted by parse_da and then
// read as black by color_of.
bool all_numbers(const std::vector<pdf::Object>& operands) {
  for (const pdf::Object& operand : operands)
    if (!operand.is_number()) return false;
  return true;
}

float operand_f32(const pdf::Object& operand) { return static_cast<float>(operand.as_number().value_or(0)); }

// The DA a widget draws with: its own or inherited one, else the AcroForm's own entry. A DA of
// another kind than a string stands for the default, and a field's does not fall through.
std::string widget_da_text(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Object* da = inherited_field_entry(doc, widget, "DA");
  if (!da) {
    const pdf::Dictionary* catalog = detail::catalog_once(doc);
    const pdf::Dictionary* acroform = catalog ? detail::dict_entry(doc, *catalog, "AcroForm") : nullptr;
    da = acroform ? acroform->get("DA") : nullptr;
  }
  const pdf::String* text = da ? da->as_string() : nullptr;
  return text ? text->bytes : std::string(kDefaultDa);
}

// The BaseFont of the AcroForm's DR font under resource, when the whole chain is there.
std::optional<std::string> dr_base_font(const pdf::Document& doc, std::string_view resource) {
  const pdf::Dictionary* catalog = detail::catalog_once(doc);
  const pdf::Dictionary* acroform = catalog ? detail::dict_entry(doc, *catalog, "AcroForm") : nullptr;
  const pdf::Dictionary* dr = acroform ? detail::dict_entry(doc, *acroform, "DR") : nullptr;
  const pdf::Dictionary* fonts = dr ? detail::dict_entry(doc, *dr, "Font") : nullptr;
  const pdf::Dictionary* font = fonts ? detail::dict_entry(doc, *fonts, resource) : nullptr;
  const pdf::Object* base = font ? font->get("BaseFont") : nullptr;
  const pdf::Name* name = base ? base->as_name() : nullptr;
  return name ? std::optional<std::string>(name->bytes) : std::nullopt;
}

// Converts the DA's colour operator to RGB. CMYK is converted by scaling each complement by 1 - k:
// the operands 0.2 0 0 0.5 give 0.8 * 0.5 = 0.4 for red and 0.5 for green and blue. An operator
// with the wrong number of operands gives black.
Color color_of(const pdf::ContentOperation& op) {
  const auto& v = op.operands;
  if (op.op == "g" && v.size() == 1) return {operand_f32(v[0]), operand_f32(v[0]), operand_f32(v[0])};
  if (op.op == "rg" && v.size() == 3) return {operand_f32(v[0]), operand_f32(v[1]), operand_f32(v[2])};
  if (op.op == "k" && v.size() == 4) {
    const float c = operand_f32(v[0]), m = operand_f32(v[1]), y = operand_f32(v[2]), k = operand_f32(v[3]);
    return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  }
  return {0, 0, 0};
}

// The caption is a character code in ZapfDingbats, and this mapping is the inverse of
// check_style_caption, so the two must change together. A missing caption, one longer than a byte,
// or an unlisted character gives Check.
CheckStyle check_style_of(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Dictionary* mk = detail::dict_entry(doc, widget, "MK");
  const pdf::Object* ca = mk ? mk->get("CA") : nullptr;
  const pdf::String* caption = ca ? ca->as_string() : nullptr;
  if (!caption || caption->bytes.size() != 1) return CheckStyle::Check;
  switch (caption->bytes[0]) {
    case 'n': return CheckStyle::Square;
    case 'l': return CheckStyle::Circle;
    case '8': return CheckStyle::Cross;
    default: return CheckStyle::Check;
  }
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// format_da writes these names into the DA and font_family_of can read them back, since it looks
// for "tiro" and "cour" in lower case. The family therefore survives even when the AcroForm has no
// DR entry to look up.
std::string_view font_resource_name(FieldFont font) {
  switch (font) {
    case FieldFont::Times: return "TiRo";
    case FieldFont::Courier: return "Cour";
    case FieldFont::Helvetica: break;
  }
  return "Helv";
}

// These are names from the standard 14 fonts of PDF, unlike the resource names above, which mean
// something only through a resource dictionary.
std::string_view font_base_name(FieldFont font) {
  switch (font) {
    case FieldFont::Times: return "Times-Roman";
    case FieldFont::Courier: return "Courier";
    case FieldFont::Helvetica: break;
  }
  return "Helvetica";
}

// Must stay the inverse of check_style_of. The "4" returned for Check is not listed there and
// comes back as Check through the default case.
std::string_view check_style_caption(CheckStyle style) {
  switch (style) {
    case CheckStyle::Cross: return "8";
    case CheckStyle::Circle: return "l";
    case CheckStyle::Square: return "n";
    case CheckStyle::Check: break;
  }
  return "4";
}

// Each factory sets the kind and just those fields that message() reads for it; the others keep
// their defaults.
FormError FormError::from_doc(doc::DocError error) {
  FormError made;
  made.kind = Kind::Doc;
  made.doc = std::move(error);
  return made;
}

FormError FormError::empty_name() {
  FormError made;
  made.kind = Kind::EmptyName;
  return made;
}

FormError FormError::not_a_choice(std::string name) {
  FormError made;
  made.kind = Kind::NotAChoice;
  made.name = std::move(name);
  return made;
}

// The rejected value comes first and the field name second. Both are strings, so swapping them at
// a call would compile and give a misleading message.
FormError FormError::not_an_option(std::string value, std::string name) {
  FormError made;
  made.kind = Kind::NotAnOption;
  made.value = std::move(value);
  made.name = std::move(name);
  return made;
}

FormError FormError::no_such_field(std::string name) {
  FormError made;
  made.kind = Kind::NoSuchField;
  made.name = std::move(name);
  return made;
}

// The value field carries the reason for the failure here, not a field's value.
FormError FormError::saved_form_unreadable(std::string text) {
  FormError made;
  made.kind = Kind::SavedFormUnreadable;
  made.value = std::move(text);
  return made;
}

FormError FormError::saved_form_unwritable(std::string text) {
  FormError made;
  made.kind = Kind::SavedFormUnwritable;
  made.value = std::move(text);
  return made;
}

// The switch has no default, so a compiler can warn when a Kind has no message; the return after
// it serves a kind outside the listed cases.
std::string FormError::message() const {
  switch (kind) {
    case Kind::Doc: return doc.message();
    case Kind::EmptyName: return "field name must not be empty";
    case Kind::NotAChoice: return "\"" + name + "\" is not a combo box or list box in this document";
    case Kind::NotAnOption: return "\"" + value + "\" is not one of the options of \"" + name + "\"";
    case Kind::NoSuchField: return "there is no field \"" + name + "\" on this page";
    case Kind::SavedFormUnreadable: return "re-reading the saved form failed: " + value;
    case Kind::SavedFormUnwritable: return "rewriting the saved form failed: " + value;
  }
  return doc.message();
}

// A DA is a piece of content stream, so the content parser reads it, and the last usable font and
// colour operators win. From "/Helv 9 Tf 1 g 0 0 1 rg" come the font Helv, size 9 and the rg
// operation. Text that cannot be parsed gives the defaults of ParsedDa.
ParsedDa parse_da(std::string_view da) {
  ParsedDa parsed;
  auto ops = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(da.data()), da.size()));
  if (!ops) return parsed;
  for (const pdf::ContentOperation& op : *ops) {
    if (op.op == "Tf") {
      // A malformed Tf is passed over, which leaves the font and size of an earlier good one in
      // place.
      if (op.operands.size() != 2 || !op.operands[0].as_name() || !op.operands[1].is_number()) continue;
      parsed.font = op.operands[0].as_name()->bytes;
      const double size = *op.operands[1].as_number();
      // A negative size becomes 0, which the layouts take as a request for automatic sizing.
      parsed.size = size < 0 ? 0 : size;
    } else if ((op.op == "g" || op.op == "rg" || op.op == "k") && all_numbers(op.operands)) {
      parsed.color_op = op;
    }
  }
  return parsed;
}

// Resource names are arbitrary, so the family is judged by the DR font's BaseFont where there is
// one: a DA naming F1 whose BaseFont is Courier-Bold gives Courier. Without that chain the
// resource name itself is judged.
FieldStyle default_appearance(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const ParsedDa da = parse_da(widget_da_text(doc, widget));
  FieldStyle style;
  style.font = font_family_of(dr_base_font(doc, da.font).value_or(da.font));
  style.color = color_of(da.color_op);
  style.font_size = static_cast<float>(da.size);
  style.check_style = check_style_of(doc, widget);
  return style;
}

// Guesses the family from parts of the name, ignoring the case of ASCII letters. Fixed-width words
// are tried first, so "NotoSerifMono" is Courier although it also contains "serif". The check for
// "sans" is needed because "serif" also occurs in "SansSerif". An empty or unknown name gives
// Helvetica.
FieldFont font_family_of(std::string_view font_name) {
  std::string lower(font_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (contains_any(lower, {"cour", "mono", "consol", "menlo"})) return FieldFont::Courier;
  if (contains_any(lower,
                   {"times", "tiro", "serif", "roman", "georgia", "garamond", "cambria", "minion", "palatino", "book"}))
    return lower.find("sans") != std::string::npos ? FieldFont::Helvetica : FieldFont::Times;
  return FieldFont::Helvetica;
}

std::string format_pdf_number(float value) { return util::format_trimmed(static_cast<double>(value), 3); }

// Three equal components are written as a gray, so a colour that color_of read from g goes back to
// g. A CMYK colour comes back as rg or g, not as k.
std::string format_color_ops(const Color& color) {
  if (color[0] == color[1] && color[1] == color[2]) return format_pdf_number(color[0]) + " g";
  return format_pdf_number(color[0]) + " " + format_pdf_number(color[1]) + " " + format_pdf_number(color[2]) + " rg";
}

std::string format_da(const FieldStyle& style) {
  // NaN needs its own test because it compares false with everything; both it and a negative size
  // become 0, the automatic size.
  const float size = std::isnan(style.font_size) || style.font_size < 0 ? 0.0f : style.font_size;
  return "/" + std::string(font_resource_name(style.font)) + " " + format_pdf_number(size) + " Tf " +
         format_color_ops(style.color);
}

// Items that are not numbers are dropped before the count, and exactly four numbers must remain. A
// PDF rectangle may name any two opposite corners, hence the normalising.
std::optional<util::Rect> widget_rect(const pdf::Dictionary& widget) {
  const pdf::Object* rect = widget.get("Rect");
  const pdf::Array* items = rect ? rect->as_array() : nullptr;
  if (!items) return std::nullopt;
  std::vector<float> numbers;
  for (const pdf::Object& item : *items)
    if (std::optional<double> number = item.as_number()) numbers.push_back(static_cast<float>(*number));
  if (numbers.size() != 4) return std::nullopt;
  return util::Rect{numbers[0], numbers[1], numbers[2], numbers[3]}.normalised();
}

// Picks the widget of this name on the page whose rectangle is closest to rect, since one field
// may have several widgets there. The distance is the sum of the four edge differences: (10, 12,
// 110, 32) against (10, 10, 110, 30) gives 4.
std::expected<ObjectRef, FormError> find_field_widget(const doc::DocModel& model, std::uint32_t page_index,
                                                      std::string_view name, const std::optional<util::Rect>& rect) {
  auto annotations = doc::doc_page_annotations(model, page_index);
  if (!annotations) return std::unexpected(FormError::from_doc(std::move(annotations.error())));
  const pdf::Document& doc = model.document;
  std::optional<ObjectRef> best;
  float best_distance = 0;
  for (ObjectRef ref : *annotations) {
    const pdf::Object* object = doc.find(ref);
    const pdf::Dictionary* widget = object ? object->as_dict() : nullptr;
    const pdf::Object* subtype = widget ? widget->get("Subtype") : nullptr;
    if (!subtype || !subtype->is_name("Widget")) continue;
    // The full name is optional, and an absent one compares unequal to any name, so nameless
    // widgets are skipped here too.
    if (field_full_name(doc, *widget) != name) continue;
    float distance = 0;
    if (rect) {
      if (std::optional<util::Rect> own = widget_rect(*widget)) {
        distance = std::fabs(own->x0 - rect->x0) + std::fabs(own->y0 - rect->y0) + std::fabs(own->x1 - rect->x1) +
                   std::fabs(own->y1 - rect->y1);
      }
    }
    // The strict comparison lets the earlier annotation win a tie. Without a rect the distances
    // are all 0, so the first widget of that name is returned.
    if (!best || distance < best_distance) {
      best = ref;
      best_distance = distance;
    }
  }
  if (!best) return std::unexpected(FormError::no_such_field(std::string(name)));
  return *best;
}

// The lookup hands back a reference, so the dictionary is fetched again by id before its style is
// read; a failure of the lookup is passed on unchanged.
std::expected<FieldStyle, FormError> forms_field_style(const doc::DocModel& model, std::uint32_t page_index,
                                                       std::string_view name, const std::optional<util::Rect>& rect) {
  auto widget = find_field_widget(model, page_index, name, rect);
  if (!widget) return std::unexpected(std::move(widget.error()));
  const pdf::Object* object = model.document.find(*widget);
  const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
  if (!dict) return std::unexpected(FormError::no_such_field(std::string(name)));
  return default_appearance(model.document, *dict);
}

}  // namespace vellum::forms
