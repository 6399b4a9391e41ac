#pragma once
// What a form field's widgets show: the readers of field and widget dictionaries, the form-wide
// defaults of the AcroForm, the widget frame, line wrapping, the content of text and choice
// appearances, and the drivers that write new normal appearance streams.
//
// Everything works on the PDF object model's document (a DocModel's `document`, or a document
// loaded straight from bytes on the fill path). Readers never fail and never change the
// document: a missing or ill-typed entry reads as absent, empty text or an empty list. Values
// are followed through at most one indirect reference before their type is checked
// (metrics_resolve), and walks up Parent stop after doc::kMaxFieldParentChain dictionaries.
// Pointers answered point into the document (or into the dictionary passed) and stay valid until
// the document is next changed. The drivers change the document in place and report no error.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/metrics/font_metrics.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/document.hpp"

namespace vellum::forms {

using pdf::ObjectRef;

// --- Field dictionary readers --------------------------------------------------------------

// One option of a choice field: the value stored in V and the label shown.
struct FieldOption {
  std::string export_value;
  std::string display;
  friend bool operator==(const FieldOption&, const FieldOption&) = default;
};

// The text of a string object (a reference is not followed; the caller resolves first):
// UTF-16BE after FE FF, UTF-8 after EF BB BF, PDFDocEncoding otherwise, every U+FEFF at the start
// removed. Anything but a string, and bytes that do not decode, give the empty text.
std::string decode_field_text(const pdf::Object& object);

// The fully qualified name of the field or widget: every T up the Parent chain (a T that is no
// string counts as an empty part), joined with "." from the top. Nothing when no T was met.
std::optional<std::string> field_full_name(const pdf::Document& doc, const pdf::Dictionary& field);

// The value of key on the dictionary or the nearest ancestor that has it (null included),
// resolved; nullptr when none has it.
const pdf::Object* inherited_field_entry(const pdf::Document& doc, const pdf::Dictionary& field, std::string_view key);

// The options of a combo or list box in Opt order (an empty array element gives none).
std::vector<FieldOption> choice_options(const pdf::Document& doc, const pdf::Dictionary& field);

// A colour array of 1, 3 or 4 numbers as the operation that sets it: g/rg/k, or G/RG/K when
// stroke is set; every operand a real. Nothing for any other value.
std::optional<pdf::ContentOperation> color_array_op(const pdf::Document& doc, const pdf::Object& value, bool stroke);

// --- The AcroForm's defaults and standard fonts ----------------------------------------------

enum class AcroFormLocation {
  Absent,
  Indirect,   // an object of its own: id is the AcroForm's
  InCatalog,  // a dictionary held inside the catalog: id is the catalog's
};

// The form-wide defaults a regeneration run reads once.
struct AcroFormContext {
  std::optional<std::int64_t> q;
  pdf::Dictionary dr_fonts;  // a copy of DR's Font dictionary, its entries as stored
  std::optional<std::string> da;
  AcroFormLocation location = AcroFormLocation::Absent;
  ObjectRef id;
};

AcroFormContext read_acroform_context(const pdf::Document& doc);

// Sets NeedAppearances true in the AcroForm the context locates; nothing without one.
void mark_need_appearances(const AcroFormContext& context, pdf::Document& doc);

// A font of the AcroForm's DR, its entry as stored there.
struct ExistingFont {
  pdf::Object entry;
  friend bool operator==(const ExistingFont&, const ExistingFont&) = default;
};
// A standard font by its base font name.
struct StandardFont {
  std::string base_font;
  friend bool operator==(const StandardFont&, const StandardFont&) = default;
};
using FontChoice = std::variant<ExistingFont, StandardFont>;

// The standard Type1 font dictionaries one regeneration run may share, by base font name: built
// from the document's reusable fonts on the first request for a standard font, then grown by
// the fonts the run creates. Owned by the caller, one per run.
struct StandardFontCache {
  std::optional<std::vector<std::pair<std::string, ObjectRef>>> fonts;
};

// The object to file under an appearance's font resource name: an existing font's entry
// unchanged, or a reference to a Type1 font dictionary of exactly Type, Subtype, BaseFont and
// Encoding WinAnsiEncoding with that base font (one the document holds, else one added to it).
pdf::Object standard_font_object(StandardFontCache& cache, pdf::Document& doc, const FontChoice& choice);

// --- The widget frame ------------------------------------------------------------------------

// A Rect as stored (not normalised).
struct WidgetRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const WidgetRect&, const WidgetRect&) = default;
};

// Exactly four integers or reals (each followed once); nothing otherwise.
std::optional<WidgetRect> read_widget_rect(const pdf::Document& doc, const pdf::Array& rect);

struct WidgetBorder {
  pdf::ContentOperation colour;  // the stroke colour
  std::string style = "S";       // "D" dashed, "U" underline; anything else draws solid
  pdf::Array dash{pdf::Object(3)};
  double width = 1;  // always above 0
  friend bool operator==(const WidgetBorder&, const WidgetBorder&) = default;
};

// The border of a widget whose MK gives a border colour: BS (W, S, D) when it is a dictionary,
// else the width of the older Border array. Nothing when the width is not above 0.
std::optional<WidgetBorder> read_widget_border(const pdf::Dictionary& widget, const pdf::Document& doc,
                                               pdf::ContentOperation colour);

// What a list box shows: the option labels, the selected indices, the first row it asks for.
struct ListBoxState {
  std::vector<std::string> options;
  std::vector<std::uint64_t> selected;
  std::uint64_t top_index = 0;
  friend bool operator==(const ListBoxState&, const ListBoxState&) = default;
};

// The per-widget record an appearance is drawn from.
struct WidgetAppearanceInput {
  bool comb = false;
  std::uint64_t max_len = 0;
  std::string value;  // UTF-8
  std::string font_name = "Helv";
  std::vector<pdf::ContentOperation> color_ops;
  std::optional<ListBoxState> list_box;
  // The frame.
  std::optional<pdf::ContentOperation> background;
  std::optional<WidgetBorder> border;
  double width = 0;
  double height = 0;
  int rotation = 0;  // 0..359, from MK's R
  std::int64_t quadding = 0;
  double font_size = 0;  // 0 (or anything not above 0): automatic
  bool multiline = false;
};

// Reads the widget's Rect (the appearance box), MK's R (width and height exchanged for 90 and
// 270), BG and BC, and the border, into input. False when the widget has no usable Rect.
bool read_widget_frame(const pdf::Document& doc, const pdf::Dictionary& widget, WidgetAppearanceInput& input);

// Background fill, border stroke, then the empty marked-content pair "/Tx BMC EMC".
std::vector<pdf::ContentOperation> build_widget_frame(const WidgetAppearanceInput& input);

// The id when the object itself is a dictionary (not a stream) whose Subtype is the name Widget.
std::optional<ObjectRef> is_widget_object(ObjectRef id, const pdf::Object& object);

// --- Text layout -----------------------------------------------------------------------------

// Breaks each paragraph (WinAnsiEncoding codes without line breaks) into lines at most
// max_width wide at the size, words at spaces, a word wider than a line between characters.
// Nothing when a width cannot be measured.
std::optional<std::vector<std::string>> wrap_field_lines(std::span<const std::string> paragraphs, double max_width,
                                                         const metrics::FontWidths& widths, double size);

// Tabs as spaces, then WinAnsiEncoding; nothing when a character has no code.
std::optional<std::string> encode_field_text(std::string_view text);

// The selection (I, else the options whose export value is one of the values) and TI of a list
// box, with the option labels.
ListBoxState list_box_state(const pdf::Document& doc, const pdf::Dictionary& widget,
                            std::span<const FieldOption> options, std::span<const std::string> values);

struct TextAppearance {
  std::vector<pdf::ContentOperation> ops;
  std::string font_name;  // the DA's font resource name, the key of the stream's Font resource
  FontChoice font;
};

// The normal appearance's content of a text, combo or list box widget: the frame, then the text
// clipped inside the border in one "/Tx BMC ... EMC" block. Nothing when the text cannot be
// encoded in WinAnsiEncoding or measured with the field's font.
std::optional<TextAppearance> build_text_appearance(const WidgetAppearanceInput& input, const pdf::Document& doc,
                                                    const AcroFormContext& context);

// --- Regeneration ----------------------------------------------------------------------------

struct RegenerationCounts {
  std::uint64_t regenerated = 0;  // widgets whose text was drawn
  std::uint64_t frame_only = 0;   // widgets given only their frame, the text being undrawable
  friend bool operator==(const RegenerationCounts&, const RegenerationCounts&) = default;
};

// New normal appearances for the text and choice widgets whose full name is in names (after a
// fill), or equals name (after a restyle). Every widget of such a field gets its own stream,
// replacing its whole AP; password fields, buttons and signatures are never touched. When a
// text could not be drawn, NeedAppearances becomes true.
RegenerationCounts regenerate_filled_appearances(pdf::Document& doc, const std::set<std::string>& names);
RegenerationCounts regenerate_field_appearance(pdf::Document& doc, std::string_view name);

// Before fields are flattened: new appearances for every widget of each text or choice field
// with a value that has a widget without a normal appearance (of every such field when
// NeedAppearances is true). A widget whose text cannot be drawn keeps the normal appearance it
// has, which another program may have drawn in a font of its own; one without any gets its frame.
RegenerationCounts regenerate_needed_appearances(pdf::Document& doc);

}  // namespace vellum::forms
