#pragma once
// The values the engine answers. They own all their data; nothing refers back to Pdfium.
// Boxes inside the back end (CharBox, PageLayout) are four floats in page points in the order
// left, top, right, bottom; rects that cross IPC (quads, form-field rects) are [x0, y0, x1, y1].

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::engine {

using DocumentHandle = std::uint64_t;

// Four floats; which order they mean is stated where each is used.
using Rect = std::array<float, 4>;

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

// One character's loose box: rect is left, top, right, bottom (left <= right, bottom <= top).
struct CharBox {
  std::uint32_t char_index = 0;
  Rect rect{};
  friend bool operator==(const CharBox&, const CharBox&) = default;
};

struct LayoutGlyph {
  char32_t ch = 0;
  Rect rect{};                      // left, top, right, bottom
  std::array<float, 2> origin{};    // x, y
  float font_size = 0;
  float angle = 0;                  // degrees
  std::uint16_t font_index = 0;     // position in PageLayout::fonts
  bool bold = false;
  bool italic = false;
  bool generated = false;           // a space or line break Pdfium inserted
};

struct LayoutImage {
  enum class Encoding {
    Jpeg,  // data: the stored stream bytes, a complete JPEG file
    Rgba,  // data: width_px * height_px * 4 bytes, rows top to bottom
  };
  Encoding encoding = Encoding::Rgba;
  std::vector<std::uint8_t> data;
  Rect rect{};  // left, top, right, bottom
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

struct PageLayout {
  std::vector<LayoutGlyph> glyphs;
  std::vector<std::string> fonts;
  std::vector<LayoutImage> images;
  std::vector<Rect> rects;  // straight strokes: left, top, right, bottom; at most 4000
  float width = 0;
  float height = 0;
};

struct SearchHit {
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;  // first character of the match
  std::uint32_t char_end = 0;    // last character of the match (inclusive)
  std::vector<Rect> quads;       // [x0, y0, x1, y1], one per line piece
  std::string context_before;
  std::string context_match;
  std::string context_after;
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
  Rect rect{};       // [x0, y0, x1, y1]
  std::optional<std::string> value;
  std::optional<bool> is_checked;  // check boxes and radio buttons only
  bool is_read_only = false;
  std::vector<ChoiceOption> options;  // combo and list boxes only
};

}  // namespace vellum::engine
