#pragma once
// Form fields as the editor sees them: the style of a field (font, size, colour, check mark)
// read from and written to its default appearance (DA) text, locating a field's widget on a
// page, the check-box appearance streams, and creating and restyling fields.
//
// Readers never fail; the operations acting on a user's request answer FormError, whose
// message() is the sentence the user sees. Everything runs on the caller's thread while the
// caller holds the document; nothing here keeps state. The changing operations change only the
// in-memory model; the caller saves it. A failure after objects were added (a font, an
// appearance stream) leaves them in the model unreferenced; a restyled widget is replaced only
// in the last step, so a failed update never leaves it half changed.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vellum/doc/error.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::forms {

using pdf::ObjectRef;
using Color = std::array<float, 3>;

// The font of a field's text.
enum class FieldFont : std::uint8_t { Helvetica, Times, Courier };
// "Helv", "TiRo", "Cour": the resource name in DA and DR.
std::string_view font_resource_name(FieldFont font);
// "Helvetica", "Times-Roman", "Courier".
std::string_view font_base_name(FieldFont font);

// The mark of a check box when it is on.
enum class CheckStyle : std::uint8_t { Check, Cross, Circle, Square };
// The MK CA caption of the mark: the ZapfDingbats code "4", "8", "l" or "n".
std::string_view check_style_caption(CheckStyle style);

// Value-initialised: automatic size, black, a check mark, Helvetica.
struct FieldStyle {
  float font_size = 0;  // points; 0 means automatic
  Color color{};        // text colour, or a check box's mark colour
  CheckStyle check_style = CheckStyle::Check;
  FieldFont font = FieldFont::Helvetica;
  friend bool operator==(const FieldStyle&, const FieldStyle&) = default;
};

struct FormError {
  enum class Kind {
    Doc,                  // doc: the document layer's error, its text unchanged
    EmptyName,            // "field name must not be empty"
    NotAChoice,           // name
    NotAnOption,          // value, name
    NoSuchField,          // name
    SavedFormUnreadable,  // value: the reader's text about the engine's saved file
    SavedFormUnwritable,  // value: the writer's text
  };
  Kind kind = Kind::Doc;
  doc::DocError doc;
  std::string name;
  std::string value;

  static FormError from_doc(doc::DocError error);
  static FormError empty_name();
  static FormError not_a_choice(std::string name);
  static FormError not_an_option(std::string value, std::string name);
  static FormError no_such_field(std::string name);
  static FormError saved_form_unreadable(std::string text);
  static FormError saved_form_unwritable(std::string text);

  std::string message() const;
};

// What a DA text says: the font resource of its last usable Tf ("Helv" when none), its size
// (0 when none, never negative), and its last usable fill colour operation (g, rg or k with
// numeric operands; "0 g" when none).
struct ParsedDa {
  std::string font = "Helv";
  double size = 0;
  pdf::ContentOperation color_op = pdf::op("g", {pdf::Object(0)});
};

ParsedDa parse_da(std::string_view da);

// The style a widget shows: its DA (inherited, else the AcroForm's), the font's family through
// the AcroForm's DR, and the check mark of its own MK CA. Never fails.
FieldStyle default_appearance(const pdf::Document& doc, const pdf::Dictionary& widget);

// The family of any font name: Courier for monospaced names, Times for serif ones (unless the
// name says sans), Helvetica otherwise.
FieldFont font_family_of(std::string_view font_name);

// DA numbers: three decimals, trailing zeros and point removed, "-0" as "0".
std::string format_pdf_number(float value);
// "{v} g" for three equal components, else "{r} {g} {b} rg".
std::string format_color_ops(const Color& color);
// "/Helv 12 Tf 0 g": the font's resource name, the size (0 when negative or not a number), the colour.
std::string format_da(const FieldStyle& style);

// The widget's own Rect (not followed) normalised, when it holds exactly four numbers.
std::optional<util::Rect> widget_rect(const pdf::Dictionary& widget);

// The widget on the page whose full name is name (byte for byte); of several, the one whose
// Rect differs least from rect (the first in Annots order on a tie, or without rect).
// Errors: Doc (page index out of range, page not a dictionary); NoSuchField (name).
std::expected<ObjectRef, FormError> find_field_widget(const doc::DocModel& model, std::uint32_t page_index,
                                                      std::string_view name, const std::optional<util::Rect>& rect);

// The style of that widget. Errors: those of find_field_widget.
std::expected<FieldStyle, FormError> forms_field_style(const doc::DocModel& model, std::uint32_t page_index,
                                                       std::string_view name, const std::optional<util::Rect>& rect);

// --- Check-box appearance streams -------------------------------------------------------------

// The off appearance of a w by h box: a light grey fill and a one-point mid-grey border.
std::vector<pdf::ContentOperation> draw_button_frame(double w, double h);
// The on appearance: the frame, then the style's mark in its colour, as paths.
std::vector<pdf::ContentOperation> draw_button_mark(double w, double h, const FieldStyle& style);
// A Form XObject of the operations, BBox [0 0 w h], empty Resources, stored uncompressed.
std::expected<ObjectRef, FormError> appearance_xobject(doc::DocModel& model, double w, double h,
                                                       std::span<const pdf::ContentOperation> ops);

// --- Creating and restyling --------------------------------------------------------------------

enum class NewFieldKind : std::uint8_t { Text, Checkbox };

struct NewFieldSpec {
  std::string name;  // the field's T, used untrimmed
  util::Rect rect;   // as drawn; a check box becomes a square hanging from the top-left corner
  std::uint32_t page_index = 0;
  NewFieldKind kind = NewFieldKind::Text;
};

// Every member absent keeps what the field has.
struct FieldUpdate {
  std::optional<util::Rect> new_rect;
  std::optional<FieldFont> font;
  std::optional<float> font_size;  // clamped to 0..144
  std::optional<Color> color;      // each component clamped to 0..1
  std::optional<CheckStyle> check_style;
};

// A new terminal field that is its own widget, with its DA, border, caption and appearances,
// listed in the page's Annots and the AcroForm's Fields; NeedAppearances becomes true. Answers
// the widget. Errors: EmptyName (blank name, nothing added); Doc (page out of range, a catalog
// that cannot be reached).
std::expected<ObjectRef, FormError> forms_create_field(doc::DocModel& model, const NewFieldSpec& spec,
                                                       const FieldStyle& style);

// Restyles, moves or resizes the widget find_field_widget finds: a text or choice field gets a
// new DA and its appearances redrawn; a button (check box, radio, push button) a new DA, caption
// and frame and mark appearances. Errors: those of find_field_widget; Doc.
std::expected<void, FormError> forms_update_field(doc::DocModel& model, std::uint32_t page_index, std::string_view name,
                                                  const std::optional<util::Rect>& rect, const FieldUpdate& update);

}  // namespace vellum::forms
