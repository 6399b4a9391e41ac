#pragma once
// The values the engine answers. They own all their data; nothing refers back to Pdfium.
// The page-text values (characters and boxes, layout, search hits) are pagetext's, so the
// tools that read them need no renderer; the engine answers them under its own names too.
// Boxes inside the back end (CharBox, PageLayout) are four floats in page points in the order
// left, top, right, bottom; rects that cross IPC (quads, form-field rects) are [x0, y0, x1, y1].

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/pagetext/types.hpp"

namespace vellum::engine {

using DocumentHandle = std::uint64_t;

using pagetext::CharBox;
using pagetext::LayoutGlyph;
using pagetext::LayoutImage;
using pagetext::PageLayout;
using pagetext::Rect;
using pagetext::SearchHit;
using util::PageFrame;

// How a character of the page's own content is drawn: its fill colour (0xRRGGBBAA) and its
// text render mode (0 fill ... 7 clip).
struct CharLook {
  std::uint32_t char_index = 0;
  std::uint32_t fill = 0;
  int render_mode = 0;
  friend bool operator==(const CharLook&, const CharLook&) = default;
};

// A character of turned or slanted text as its glyph lies on the page, where its boxes (upright
// ones round a glyph that is not) say less; a glyph turned by quarter turns, its sides along the
// page's axes, is upright. For a turned one, `along` and `across` are one em of the glyph's own
// text space on the page (the text matrix and the CTM at the font size), and its own box is
// origin + s * along + t * across for s from 0 to `advance` and t from `low` to `high` (the
// font's descent to its ascent, as the loose box takes them), both in ems.
struct TurnedChar {
  std::uint32_t char_index = 0;
  std::array<float, 2> origin{};
  std::array<float, 2> along{};
  std::array<float, 2> across{};
  float advance = 0;
  float low = 0;
  float high = 0;
  friend bool operator==(const TurnedChar&, const TurnedChar&) = default;
};

// A page's characters (page_chars) and their loose boxes (char_boxes), read together; read as
// the page shows (shown_page_text), also their tight boxes: the extent of each glyph as drawn,
// where a loose box spans the font's whole line height, how the page's own characters are
// drawn, and the boxes (left, top, right, bottom) of everything else the page draws: each path,
// image, shading and form of its content and each annotation it shows, and the characters whose
// glyphs are turned or slanted (every other one is upright). page_text leaves them empty;
// drawings absent: not known.
struct PageText {
  std::vector<char32_t> chars;
  std::vector<CharBox> boxes;
  std::vector<CharBox> tight_boxes;
  std::vector<CharLook> looks;
  std::optional<std::vector<Rect>> drawings;
  std::vector<TurnedChar> turned;
};

// The displayed size: the visible box turned by the page's rotation (page_frame answers both).
struct PageSize {
  float width = 0;   // points
  float height = 0;  // points
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

// A page bitmap: RGBA, 8 bits per channel, rows top to bottom, each row exactly width * 4
// bytes, drawn over opaque white.
struct RenderedPage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class FormFieldKind { Text, Checkbox, RadioButton, ComboBox, ListBox, PushButton, Signature, Unknown };

// "Text", "Checkbox", ... as FieldNotFillable shows them.
std::string_view form_field_kind_name(FormFieldKind kind);

struct ChoiceOption {
  std::optional<std::string> label;
  bool is_selected = false;
  friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

// One record per widget.
struct FormFieldInfo {
  std::uint32_t page_index = 0;
  std::string name;  // the field's full name
  FormFieldKind kind = FormFieldKind::Unknown;
  Rect rect{};  // [x0, y0, x1, y1]
  std::optional<std::string> value;
  std::optional<bool> is_checked;  // check boxes and radio buttons only
  bool is_read_only = false;
  std::vector<ChoiceOption> options;  // combo and list boxes only
  friend bool operator==(const FormFieldInfo&, const FormFieldInfo&) = default;
};

}  // namespace vellum::engine
