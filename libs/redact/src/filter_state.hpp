#pragma once
// The state of one run of the content filter, shared by its two halves: the graphics and path
// operations (filter.cpp) and the text operations (text_shows.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "area_set.hpp"
#include "geometry.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/redact/filter.hpp"

namespace vellum::redact::detail {

// What "q" saves besides the CTM.
struct TextState {
  const FilterFont* font = nullptr;
  double size = 0;
  double char_spacing = 0;  // Tc
  double word_spacing = 0;  // Tw
  double scale = 1;         // Th: the Tz operand / 100
  double leading = 0;       // TL
  double rise = 0;          // Ts
};

struct SavedState {
  Matrix ctm;
  TextState text;
  Box clip;
};

// One open marked-content span.
struct OpenSpan {
  std::size_t output_index = 0;  // where its BDC or BMC stands in the output
  bool changed = false;
};

struct FilterState {
  AreaSet areas;
  AreaSet glyph_areas;  // the areas as text shows test them (kGlyphEdgeTolerance)
  const XObjectLookup* lookup = nullptr;
  const FontWidthsMap* fonts = nullptr;

  Matrix ctm = kIdentity;
  TextState text;
  Box clip = Box::everywhere();  // the box of the clipping paths in force, in the areas' space
  Matrix tm = kIdentity;   // text matrix
  Matrix tlm = kIdentity;  // text line matrix
  double estimated_advance = 0;
  std::vector<SavedState> saved;
  bool in_text_object = false;

  std::vector<pdf::ContentOperation> output;
  std::vector<XObjectHit> hits;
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

// The operators of Part text: state changes (copied after their effect) and the four shows.
bool is_text_state_operator(const std::string& op);
bool is_text_show_operator(const std::string& op);
void apply_text_state(FilterState& state, pdf::ContentOperation&& operation);
void filter_text_show(FilterState& state, pdf::ContentOperation&& operation);

}  // namespace vellum::redact::detail
