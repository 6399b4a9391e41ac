// Writing new normal appearance streams for text and choice widgets: one pipeline per widget
// and the three drivers that choose the widgets.
#include <functional>

#include "field_flags.hpp"
#include "resolve.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/forms/forms.hpp"

namespace vellum::forms {

namespace {

using detail::kComb;
using detail::kCombo;
using detail::kMultiline;
using detail::kPassword;

// What becomes of a widget whose text cannot be drawn.
enum class Undrawable {
  FrameOnly,    // it gets its frame alone, and viewers are asked to redraw it
  KeepExisting  // a normal appearance it has already stays; one without gets its frame
};

// An absent entry and one that is not an integer both give the fallback, so a caller cannot tell
// the two apart.
std::int64_t inherited_integer(const pdf::Document& doc, const pdf::Dictionary& widget, std::string_view key,
                               std::int64_t fallback) {
  const pdf::Object* value = inherited_field_entry(doc, widget, key);
  const std::int64_t* integer = value ? value->as_integer() : nullptr;
  return integer ? *integer : fallback;
}

// An array V gives one string per item, each item followed through one reference; a V of another
// kind gives a single string. An absent V and an empty array both give an empty vector, so callers
// test for that before using front().
std::vector<std::string> field_values(const pdf::Document& doc, const pdf::Dictionary& widget) {
  std::vector<std::string> values;
  const pdf::Object* v = inherited_field_entry(doc, widget, "V");
  if (!v) return values;
  if (const pdf::Array* items = v->as_array()) {
    for (const pdf::Object& item : *items) values.push_back(decode_field_text(detail::resolve_once(doc, item)));
  } else {
    values.push_back(decode_field_text(*v));
  }
  return values;
}

// Tests for the presence of the N key, whatever N holds; AP itself is followed through one
// reference.
bool has_normal_appearance(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Dictionary* ap = detail::dict_entry(doc, widget, "AP");
  return ap && ap->contains("N");
}

// The record a widget's appearance is drawn from; nothing for a widget that is not a text
// (non-password) or choice field, or has no usable Rect.
std::optional<WidgetAppearanceInput> appearance_input(const pdf::Document& doc, const pdf::Dictionary& widget,
                                                      const AcroFormContext& context) {
  const std::int64_t flags = detail::field_flags(doc, widget);
  const pdf::Object* ft = inherited_field_entry(doc, widget, "FT");
  const pdf::Name* type = ft ? ft->as_name() : nullptr;
  if (!type) return std::nullopt;
  const bool text = type->bytes == "Tx" && (flags & kPassword) == 0;
  const bool choice = type->bytes == "Ch";
  if (!text && !choice) return std::nullopt;

  WidgetAppearanceInput input;
  const std::vector<std::string> values = field_values(doc, widget);
  input.value = values.empty() ? std::string() : values.front();
  // A choice field's V holds the export value, while the widget shows the display text. With an
  // option exported as "de" and shown as "Germany", a V of "de" draws "Germany". A first value
  // that matches no option is drawn as it stands, as happens with text typed into an editable
  // combo box.
  if (choice) {
    const std::vector<FieldOption> options = choice_options(doc, widget);
    for (const FieldOption& option : options) {
      if (!values.empty() && option.export_value == values.front()) {
        input.value = option.display;
        break;
      }
    }
    // Setting list_box is what makes build_text_appearance lay out rows instead of a line of text,
    // so a combo box must leave it unset.
    if ((flags & kCombo) == 0) input.list_box = list_box_state(doc, widget, options, values);
  }
  if (!read_widget_frame(doc, widget, input)) return std::nullopt;

  // A field DA that is not a string falls through to the AcroForm's here, unlike in
  // widget_da_text, where it stands for the default. With neither, parse_da gets an empty string
  // and its defaults are used.
  const pdf::Object* da = inherited_field_entry(doc, widget, "DA");
  std::string da_text;
  if (da && da->as_string())
    da_text = da->as_string()->bytes;
  else if (context.da)
    da_text = *context.da;
  ParsedDa parsed = parse_da(da_text);
  input.font_name = std::move(parsed.font);
  input.font_size = parsed.size;
  input.color_ops = {std::move(parsed.color_op)};

  if (text) {
    const std::int64_t max_len = inherited_integer(doc, widget, "MaxLen", 0);
    // The mask test passes when the comb bit is set and the multiline bit is clear; with both set
    // the masked value differs from kComb. MaxLen must be at least 1 because the comb layout
    // divides the width by it.
    input.comb = max_len >= 1 && (flags & (kComb | kMultiline)) == kComb;
    input.max_len = max_len >= 1 ? static_cast<std::uint64_t>(max_len) : 0;
    input.multiline = (flags & kMultiline) != 0;
  }
  // The field's own or inherited alignment wins, then the AcroForm's, then 0, which aligned_x
  // treats as left.
  const pdf::Object* q = inherited_field_entry(doc, widget, "Q");
  if (q && q->as_integer())
    input.quadding = *q->as_integer();
  else
    input.quadding = context.q.value_or(0);
  return input;
}

// Gives the form matrix that turns the upright w by h drawing and shifts it back so its corner
// lies at the origin. For 90 degrees a point (x, y) goes to (h - y, x): with w 100 and h 20, the
// corner (100, 20) lands on (0, 100) and the result is 20 wide and 100 high. Other angles, 0 among
// them, give nothing, and the stream then carries no Matrix.
std::optional<pdf::Array> rotation_matrix(int rotation, double w, double h) {
  auto real = [](double v) { return pdf::Object::real(v); };
  switch (rotation) {
    case 90: return pdf::Array{real(0), real(1), real(-1), real(0), real(h), real(0)};
    case 180: return pdf::Array{real(-1), real(0), real(0), real(-1), real(w), real(h)};
    case 270: return pdf::Array{real(0), real(-1), real(1), real(0), real(0), real(w)};
    default: return std::nullopt;
  }
}

// BBox uses the width and height the operations were laid out in, before rotation; the Matrix does
// the turning. A stream without fonts still gets a Resources dictionary, an empty one.
pdf::Stream appearance_stream(const WidgetAppearanceInput& input, pdf::Dictionary resources,
                              std::span<const pdf::ContentOperation> ops) {
  pdf::Stream stream;
  stream.dict.set("Type", pdf::Object::name("XObject"));
  stream.dict.set("Subtype", pdf::Object::name("Form"));
  stream.dict.set("BBox", pdf::Array{pdf::Object(0), pdf::Object(0), pdf::Object::real(input.width),
                                     pdf::Object::real(input.height)});
  stream.dict.set("Resources", std::move(resources));
  if (std::optional<pdf::Array> matrix = rotation_matrix(input.rotation, input.width, input.height))
    stream.dict.set("Matrix", std::move(*matrix));
  pdf::Bytes data = pdf::encode_content(ops);
  // Length is taken from the encoded bytes before they are moved into the stream; after the move
  // data no longer has a dependable size.
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(std::move(data));
  return stream;
}

// State shared by the widgets of one pass: the AcroForm context is read once at the start, and the
// font cache and the counts carry over from widget to widget.
struct Run {
  pdf::Document& doc;
  AcroFormContext context;
  StandardFontCache fonts;
  RegenerationCounts counts;
};

// Turns one widget into a drawing record, lays out its text, wraps the operations in a new stream
// object and points the widget's AP at it. A widget that appearance_input rejects is left
// untouched and counted nowhere.
void regenerate_widget(Run& run, ObjectRef id, Undrawable undrawable) {
  const pdf::Object* object = run.doc.find(id);
  const pdf::Dictionary* widget = object ? object->as_dict() : nullptr;
  if (!widget) return;
  std::optional<WidgetAppearanceInput> input = appearance_input(run.doc, *widget, run.context);
  if (!input) return;
  std::optional<TextAppearance> drawn = build_text_appearance(*input, run.doc, run.context);
  pdf::Dictionary resources;
  std::vector<pdf::ContentOperation> ops;
  if (drawn) {
    pdf::Dictionary font;
    // The resource key has to equal the name in the Tf operator. Both come from the font name in
    // the input, even when a standard font stands in for the one the DA meant.
    font.set(drawn->font_name, standard_font_object(run.fonts, run.doc, drawn->font));
    resources.set("Font", std::move(font));
    ops = std::move(drawn->ops);
    ++run.counts.regenerated;
  } else {
    // The widget may have been drawn by another program in a font of its own; a frame alone
    // would lose the value for good once the fields are flattened.
    if (undrawable == Undrawable::KeepExisting && has_normal_appearance(run.doc, *widget)) return;
    ops = build_widget_frame(*input);
    ++run.counts.frame_only;
  }
  const ObjectRef stream = run.doc.add(pdf::Object(appearance_stream(*input, std::move(resources), ops)));
  // Adding objects changes the table the earlier widget pointer leads into, so the dictionary is
  // looked up again by id before it is written.
  pdf::Object* target = run.doc.objects.get_mut(id);
  pdf::Dictionary* dict = target ? target->as_dict_mut() : nullptr;
  if (!dict) return;
  // The new AP replaces the old one whole, so rollover and down appearances that were drawn for an
  // earlier value go with it.
  pdf::Dictionary ap;
  ap.set("N", pdf::Object(stream));
  dict->set("AP", std::move(ap));
}

// The ids are gathered before any widget is redrawn, since redrawing adds objects to the table
// this loop walks.
std::vector<ObjectRef> widget_ids(const pdf::Document& doc) {
  std::vector<ObjectRef> ids;
  for (const auto& [ref, object] : doc.objects)
    if (std::optional<ObjectRef> id = is_widget_object(ref, object)) ids.push_back(*id);
  return ids;
}

// Applies regenerate_widget to the widgets whose full field name passes chosen; a widget without a
// full name is skipped. Several widgets of one field share that name, so they are redrawn
// together.
RegenerationCounts run_over(pdf::Document& doc, const std::function<bool(const std::string&)>& chosen,
                            Undrawable undrawable) {
  Run run{doc, read_acroform_context(doc), {}, {}};
  for (ObjectRef id : widget_ids(doc)) {
    const pdf::Object* object = doc.find(id);
    const pdf::Dictionary* widget = object ? object->as_dict() : nullptr;
    if (!widget) continue;
    std::optional<std::string> name = field_full_name(doc, *widget);
    if (!name || !chosen(*name)) continue;
    regenerate_widget(run, id, undrawable);
  }
  // A frame alone does not show the value, so viewers are asked to draw the fields themselves.
  // Widgets that kept an existing appearance are not counted as frame_only and do not cause this.
  if (run.counts.frame_only > 0) mark_need_appearances(run.context, doc);
  return run.counts;
}

// The meaning of context.id depends on the location: it is either the AcroForm object itself or
// the catalog that holds the AcroForm directly. A missing form, a missing entry or one that is not
// a boolean all count as false.
bool need_appearances_set(const pdf::Document& doc) {
  const AcroFormContext context = read_acroform_context(doc);
  const pdf::Dictionary* acroform = nullptr;
  if (context.location == AcroFormLocation::Indirect) {
    const pdf::Object* object = doc.find(context.id);
    acroform = object ? object->as_dict() : nullptr;
  } else if (context.location == AcroFormLocation::InCatalog) {
    const pdf::Object* catalog = doc.find(context.id);
    acroform = catalog && catalog->as_dict() ? detail::dict_entry(doc, *catalog->as_dict(), "AcroForm") : nullptr;
  }
  const pdf::Object* value = acroform ? detail::entry(doc, *acroform, "NeedAppearances") : nullptr;
  return value && value->as_bool() && *value->as_bool();
}

// An array counts as a value as soon as it has one item, even an empty string; any other V must
// decode to text that is not empty.
bool has_value(const pdf::Document& doc, const pdf::Dictionary& widget) {
  const pdf::Object* v = inherited_field_entry(doc, widget, "V");
  if (!v) return false;
  if (const pdf::Array* items = v->as_array()) return !items->empty();
  return !decode_field_text(*v).empty();
}

// The fields with a value that have a widget without a normal appearance (every such field
// when NeedAppearances is set).
std::set<std::string> fields_needing_appearances(const pdf::Document& doc) {
  const bool everything = need_appearances_set(doc);
  std::set<std::string> names;
  for (ObjectRef id : widget_ids(doc)) {
    const pdf::Dictionary& widget = *doc.find(id)->as_dict();
    const pdf::Object* ft = inherited_field_entry(doc, widget, "FT");
    // A password field passes this test too; appearance_input turns it away later.
    if (!ft || !(ft->is_name("Tx") || ft->is_name("Ch"))) continue;
    if (!has_value(doc, widget)) continue;
    if (!everything && has_normal_appearance(doc, widget)) continue;
    // The set works by field, not by widget: if one of two widgets lacks an appearance, the name
    // goes in and both are redrawn.
    if (std::optional<std::string> name = field_full_name(doc, widget)) names.insert(std::move(*name));
  }
  return names;
}

}  // namespace

// Names that match no widget have no effect. With FrameOnly an existing appearance is replaced
// even when the new text cannot be drawn, so a stale value does not stay on the page.
RegenerationCounts regenerate_filled_appearances(pdf::Document& doc, const std::set<std::string>& names) {
  return run_over(
      doc, [&](const std::string& name) { return names.contains(name); }, Undrawable::FrameOnly);
}

// The full name must match exactly: "address" does not pick "address.city".
RegenerationCounts regenerate_field_appearance(pdf::Document& doc, std::string_view name) {
  return run_over(
      doc, [&](const std::string& full) { return full == name; }, Undrawable::FrameOnly);
}

// The names are collected before anything is redrawn, and with none the document is left
// unchanged. KeepExisting fits here because the values have not been changed, so a drawing already
// there is better than a bare frame.
RegenerationCounts regenerate_needed_appearances(pdf::Document& doc) {
  const std::set<std::string> names = fields_needing_appearances(doc);
  if (names.empty()) return {};
  return run_over(
      doc, [&](const std::string& name) { return names.contains(name); }, Undrawable::KeepExisting);
}

}  // namespace vellum::forms
