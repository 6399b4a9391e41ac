#pragma once
// How a page-number stamp looks, and the one builder that turns the names and numbers of a
// request (the command's, a flow step's) into it, so both accept the same names, hold values to
// the same ranges and fall back to the same defaults.

#include <array>
#include <cstdint>
#include <string_view>

namespace vellum::stamps {

// Where the label sits.
enum class StampAnchor : std::uint8_t { TopLeft, TopCenter, TopRight, Center, BottomLeft, BottomCenter, BottomRight };

// Which standard font draws it.
enum class StampFont : std::uint8_t { Helvetica, HelveticaBold, TimesRoman, TimesBold, Courier };

struct StampStyle {
  float font_size = 10;                 // points, 4 to 96
  std::array<float, 3> color{0, 0, 0};  // r, g, b, each 0 to 1
  float opacity = 1;                    // fill and stroke alpha, 0 to 1
  float rotation_deg = 0;               // counter-clockwise, about the anchor point
  float margin = 0;                     // from the page edges, points
  StampAnchor anchor = StampAnchor::BottomCenter;
  StampFont font = StampFont::Helvetica;
  bool fit = true;  // a label wider than its room is drawn smaller
};

// The anchor of a name as requests spell it ("topLeft", ..., "bottomRight"), compared byte for
// byte; any other text gives BottomCenter.
StampAnchor stamp_anchor_named(std::string_view name);
// The font of a name ("helvetica", "helveticaBold", "timesRoman", "timesBold", "courier");
// any other text gives Helvetica.
StampFont stamp_font_named(std::string_view name);
// The standard font's base name: "Helvetica", "Helvetica-Bold", "Times-Roman", ...
std::string_view stamp_font_base_name(StampFont font);

// The style of a request: the names looked up as above, the size held to 4..96, each colour
// component and the opacity to 0..1, a margin that is not above 0 (NaN too) made 0; no
// rotation; fit on. Never fails.
StampStyle build_stamp_style(std::string_view anchor, std::string_view font, float font_size,
                             std::array<float, 3> color, float opacity, float margin);

}  // namespace vellum::stamps
