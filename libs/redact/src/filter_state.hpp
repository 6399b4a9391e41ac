#pragma once
// The state of one run of the content filter, shared by its two halves: the graphics and path
// operations (filter.cpp) and the text operations (text_shows.cpp).

#include <cstddef>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "area_set.hpp"
#include "geometry.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/redact/filter.hpp"

namespace vellum::redact::detail {

// What "q" saves besides the CTM.
struct TextState {
  const FilterFont* font = nullptr;
  const std::string* font_name = nullptr;  // its key in the fonts map
  double size = 0;
  double char_spacing = 0;  // Tc
  double word_spacing = 0;  // Tw
  double scale = 1;         // Th: the Tz operand / 100
  double leading = 0;       // TL
  double rise = 0;          // Ts
  int render_mode = 0;      // Tr
};

// Whether a render mode adds the glyphs it shows to the clip at the end of the text object.
inline bool clips_with_glyphs(int render_mode) { return render_mode >= 4 && render_mode <= 7; }

// The glyphs the current text object added to the clip: some kept, some removed. A text object
// that added glyphs and lost them all must clip to nothing, as it did outside them; with none
// added, readers leave the clip as it was.
struct TextClip {
  bool kept = false;
  bool removed = false;
};

// The pattern colours in force, by resource name (empty: no pattern).
struct Colours {
  std::string fill_pattern;
  std::string stroke_pattern;
};

struct SavedState {
  Matrix ctm;
  TextState text;
  Box clip;
  Colours colours;
  double line_width = 1;
};

// One open marked-content span.
struct OpenSpan {
  std::size_t output_index = 0;  // where its BDC or BMC stands in the output
  bool changed = false;
};

// The run of estimated shows on the current line (text space, along the line from the text
// line's origin): where the pen may be, each glyph between no width and its estimated width,
// and how far back and on the shows may reach.
struct EstimatedLine {
  double pen_low = 0;
  double pen_high = 0;
  double low = 0;
  double high = 0;
  bool started = false;  // a show was estimated: every later show on the line is too
};

// Where a pattern was painted (in the areas' space), and whether over an area.
struct PatternPaint {
  Box painted;
  bool over = false;
};

struct FilterState {
  AreaSet areas;
  AreaSet glyph_areas;  // the areas as text shows test them (kGlyphEdgeTolerance)
  const FilterResources* resources = nullptr;
  const FontWidthsMap* fonts = nullptr;

  Matrix ctm = kIdentity;
  TextState text;
  Box clip = Box::everywhere();  // the box of the clipping paths in force, in the areas' space
  Colours colours;
  double line_width = 1;
  Matrix tm = kIdentity;   // text matrix
  Matrix tlm = kIdentity;  // text line matrix
  EstimatedLine estimated;
  std::vector<SavedState> saved;
  bool in_text_object = false;
  TextClip text_clip;

  std::vector<pdf::ContentOperation> output;
  std::vector<XObjectHit> hits;
  std::vector<std::size_t> hit_draws;        // for each hit, which kept draw of its name it is
  std::vector<Area> hit_bounds;              // and what of its own space the XObject draws
  std::map<std::string, std::size_t> draws;  // the draws of each name kept so far
  std::map<std::string, std::string> xobject_copies;
  std::vector<ResourceHit> pattern_hits;
  std::vector<ResourceHit> soft_mask_hits;
  std::vector<WholeRemoval> removed_whole;
  std::map<std::string, std::vector<PatternPaint>> pattern_paints;  // patterns painted over an area
  std::map<std::string, std::array<bool, 256>> type3_removed;
  std::map<std::string, std::array<bool, 256>> type3_shown;
  std::uint64_t removed = 0;
  std::uint64_t removed_draws = 0;
  std::uint32_t stray_restores = 0;
  std::vector<OpenSpan> spans;
  std::vector<AlteredSpan> altered;

  // Something inside every open span was removed, rewritten or reported for redaction.
  void mark_spans_changed() {
    for (OpenSpan& span : spans) span.changed = true;
  }
};

// An inline image (its bytes from BI through EI) with every sample that an area (in its unit
// square) touches overwritten, written anew; nothing when its samples cannot be read or written
// (pixels.cpp).
std::optional<std::string> redact_inline_image(const std::string& image, std::span<const Area> areas,
                                               const ColorSpaceLookup& color_spaces);

// An inline image's samples across and down, when its entries give them (pixels.cpp).
std::optional<std::pair<std::uint32_t, std::uint32_t>> inline_image_size(const std::string& image);

// Whether the samples of a width x height image that an area touches (unit: the area in the
// image's unit square) show beyond it (area: in the areas' space) by more than kSampleSpill,
// the image placed by placed (the unit square to the areas' space) and shown within clip (the
// box of the clipping paths): those samples change whole, beside the area too.
bool samples_reach_beyond(const Matrix& placed, std::uint32_t width, std::uint32_t height, const Area& unit,
                          const Area& area, const Box& clip);

// Something painted over the box (in the areas' space) with a pattern colour (filter.cpp).
void note_pattern_paint(FilterState& state, const std::string& pattern, const Box& painted);
// At the end: each tiling pattern painted over an area whose cell no painting shows whole
// outside the areas is reported, the areas folded into its cell.
void resolve_pattern_paints(FilterState& state);

// The text operators: state changes (copied after their effect) and the four shows.
bool is_text_state_operator(const std::string& op);
bool is_text_show_operator(const std::string& op);
void apply_text_state(FilterState& state, pdf::ContentOperation&& operation);
void filter_text_show(FilterState& state, pdf::ContentOperation&& operation);

}  // namespace vellum::redact::detail
