/*
 * Turns the loose names and numbers of a request into a StampStyle that is always usable. Names go
 * through two lookup tables and numbers are held to their ranges, so bad input ends in a default
 * or a limit rather than an error. The base name given for a font is what the stamping code
 * matches against a page's BaseFont entries.
 */
#include "vellum/stamps/stamp_style.hpp"

#include <algorithm>
#include <utility>

namespace vellum::stamps {
namespace {

constexpr std::pair<std::string_view, StampAnchor> kAnchors[] = {
    {"topLeft", StampAnchor::TopLeft},         {"topCenter", StampAnchor::TopCenter},
    {"topRight", StampAnchor::TopRight},       {"center", StampAnchor::Center},
    {"bottomLeft", StampAnchor::BottomLeft},   {"bottomCenter", StampAnchor::BottomCenter},
    {"bottomRight", StampAnchor::BottomRight},
};

constexpr std::pair<std::string_view, StampFont> kFonts[] = {
    {"helvetica", StampFont::Helvetica},   {"helveticaBold", StampFont::HelveticaBold},
    {"timesRoman", StampFont::TimesRoman}, {"timesBold", StampFont::TimesBold},
    {"courier", StampFont::Courier},
};

// v held to [low, high]; NaN gives low (as the comparisons leave it out).
float held(float v, float low, float high) { return std::min(high, std::max(low, v)); }

}  // namespace

StampAnchor stamp_anchor_named(std::string_view name) {
  for (const auto& [spelling, anchor] : kAnchors)
    if (spelling == name) return anchor;
  return StampAnchor::BottomCenter;
}

StampFont stamp_font_named(std::string_view name) {
  for (const auto& [spelling, font] : kFonts)
    if (spelling == name) return font;
  return StampFont::Helvetica;
}

std::string_view stamp_font_base_name(StampFont font) {
  switch (font) {
    case StampFont::Helvetica: return "Helvetica";
    case StampFont::HelveticaBold: return "Helvetica-Bold";
    case StampFont::TimesRoman: return "Times-Roman";
    case StampFont::TimesBold: return "Times-Bold";
    case StampFont::Courier: return "Courier";
  }
  // Reached only by a value outside the enumeration.
  return "Helvetica";
}

StampStyle build_stamp_style(std::string_view anchor, std::string_view font, float font_size,
                             std::array<float, 3> color, float opacity, float margin) {
  StampStyle style;
  style.anchor = stamp_anchor_named(anchor);
  style.font = stamp_font_named(font);
  // 200 becomes 96, and NaN becomes 4.
  style.font_size = held(font_size, 4, 96);
  for (std::size_t i = 0; i < 3; ++i) style.color[i] = held(color[i], 0, 1);
  style.opacity = held(opacity, 0, 1);
  // Written as a test for above 0, which NaN fails, so it gives 0 too. There is no upper limit
  // here.
  style.margin = margin > 0 ? margin : 0;
  style.rotation_deg = 0;
  style.fit = true;
  return style;
}

}  // namespace vellum::stamps
