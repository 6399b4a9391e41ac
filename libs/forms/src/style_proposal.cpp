/*
 * Proposes a font family and size for a field from the page text nearest to its rectangle. Each
 * usable run is scored by its gap to the rectangle, and the lowest score wins. The winner's font
 * record decides the family, while its font size and matrix give the size on the page. What cannot
 * be derived, the colour included, keeps the FieldStyle defaults.
 */
#include "vellum/forms/style_proposal.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "vellum/util/text.hpp"

namespace vellum::forms {

namespace {

// A total order over scores, so a NaN never makes a run look nearer.
bool nearer(double score, double best) { return std::strong_order(score, best) < 0; }

// The font's own flags outrank its name, and the fixed-width flag comes first because such a font
// may also have serifs. A run whose font is not in the map gets the family for an empty name,
// Helvetica.
FieldFont font_of_run(const StyleSourceRun& run, const std::map<std::string, StyleSourceFont>& fonts) {
  auto found = fonts.find(run.font_resource);
  if (found == fonts.end()) return font_family_of("");
  if (found->second.monospaced) return FieldFont::Courier;
  if (found->second.serif) return FieldFont::Times;
  return font_family_of(found->second.base_font);
}

}  // namespace

FieldStyle suggest_field_style(std::span<const StyleSourceRun> runs,
                               const std::map<std::string, StyleSourceFont>& fonts, const util::Rect& rect) {
  const StyleSourceRun* nearest = nullptr;
  double best = 0;
  for (const StyleSourceRun& run : runs) {
    if (!run.editable || util::is_blank(run.text)) continue;
    // The gap between the two boxes along x, 0 when they overlap: a run ending at 50 beside a
    // rectangle starting at 60 gives 10.
    const double dx =
        std::fmax(std::fmax(static_cast<double>(run.box.x0) - rect.x1, static_cast<double>(rect.x0) - run.box.x1), 0.0);
    const double dy =
        std::fmax(std::fmax(static_cast<double>(run.box.y0) - rect.y1, static_cast<double>(rect.y0) - run.box.y1), 0.0);
    // Vertical distance counts double, which favours text on the same line: a label 30 to the left
    // scores 30 and beats one 20 above, which scores 40.
    const double score = 2 * dy + dx;
    if (!nearest || nearer(score, best)) {
      nearest = &run;
      best = score;
    }
  }
  FieldStyle style;
  if (!nearest) return style;
  style.font = font_of_run(*nearest, fonts);
  const auto& m = nearest->matrix;
  // The root of the determinant is the matrix's overall scale whatever its rotation, so size 10
  // under a uniform scale of 1.2 gives 12. The next step rounds to half units: 11.3 becomes 11.5.
  const double scaled = nearest->font_size * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
  const double size = std::round(2 * scaled) / 2;
  const double room = std::fabs(static_cast<double>(rect.y1) - rect.y0) - 4;
  // The size is taken over only if one line of it fits. A rectangle 18 high has room 14, enough
  // for size 12, which needs 13.8, but not for 12.5, which needs 14.375. Otherwise the default
  // size stays; sizes above 72 are cut to 72.
  if (size >= 4 && room >= 1.15 * size) style.font_size = static_cast<float>(std::min(size, 72.0));
  return style;
}

}  // namespace vellum::forms
