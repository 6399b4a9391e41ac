#pragma once
// The style proposed for a new text field: the font and size of the text nearest to it.

#include <array>
#include <map>
#include <span>
#include <string>

#include "vellum/forms/forms.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::forms {

// One text run of the page, as the style proposal reads it.
struct StyleSourceRun {
  std::string text;
  bool editable = true;
  std::string font_resource;
  double font_size = 0;
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};  // the full text matrix [a b c d e f]
  util::Rect box;                                  // [x0, bottom, x1, top]
};

// What the page's font map says of a font resource.
struct StyleSourceFont {
  bool monospaced = false;
  bool serif = false;
  std::string base_font;
};

// The style for a new text field in rect: the font and size of the nearest editable text run
// (a size that would not fit the field is automatic), black, a check mark. Without runs:
// Helvetica, automatic size. Never fails.
FieldStyle suggest_field_style(std::span<const StyleSourceRun> runs,
                               const std::map<std::string, StyleSourceFont>& fonts, const util::Rect& rect);

}  // namespace vellum::forms
