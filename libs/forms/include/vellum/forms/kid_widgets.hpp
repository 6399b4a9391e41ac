#pragma once
// Widgets that only their field knows of: a field's Kids lists them while their own dictionary
// names no field (no T, no Parent), as some writers leave a field's single widget. Readers that
// go up from a widget to its field (the renderer among them) find no field for such a widget;
// here each one is read from the field whose Kids holds it. Nothing here fails: what cannot be
// read is left out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::forms {

enum class KidWidgetKind : std::uint8_t {
  Unknown,
  Text,
  Checkbox,
  RadioButton,
  ComboBox,
  ListBox,
  PushButton,
  Signature
};

struct KidWidgetOption {
  std::string label;  // what the list shows (the display text)
  bool is_selected = false;
  friend bool operator==(const KidWidgetOption&, const KidWidgetOption&) = default;
};

// One such widget as a listing of fields shows it.
struct KidWidget {
  std::uint32_t page_index = 0;
  std::size_t annotation_index = 0;  // its place in the page's Annots
  pdf::ObjectRef widget;
  std::string name;  // the full name of the field whose Kids holds it
  KidWidgetKind kind = KidWidgetKind::Unknown;
  util::Rect rect;                   // normalised; zeros without four numbers
  std::optional<std::string> value;  // text: V; buttons: the state shown (AS) or, for radio
                                     // buttons, the state that turns it on; choices: the first
                                     // selected option
  std::optional<bool> is_checked;    // check boxes and radio buttons
  bool is_read_only = false;
  std::vector<KidWidgetOption> options;  // combo and list boxes
  friend bool operator==(const KidWidget&, const KidWidget&) = default;
};

// Every such widget of the pages, in page and Annots order. The field tree is walked down from
// the form's Fields (doc::FieldTree, within its bounds).
std::vector<KidWidget> widgets_named_only_by_their_field(const doc::DocModel& model);

// The place in Annots and the normalised Rect of every widget of the page, in Annots order (a
// page that cannot be read has none): where another listing's widgets stand among them.
struct PlacedWidget {
  std::size_t annotation_index = 0;
  util::Rect rect;
};
std::vector<PlacedWidget> page_widget_rects(const doc::DocModel& model, std::uint32_t page_index);

}  // namespace vellum::forms
