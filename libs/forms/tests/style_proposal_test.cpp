// The style proposed for a new text field from the text runs near it.
#include <gtest/gtest.h>

#include "vellum/forms/style_proposal.hpp"

namespace vellum::forms {
namespace {

// Defaults describe an ordinary run in font F1 with an identity matrix, so a case spells out only
// what it varies. The text must be visible and the run editable, or the proposal would pass over
// it.
StyleSourceRun run(double size, util::Rect box, std::string font = "F1",
                   std::array<double, 6> matrix = {1, 0, 0, 1, 0, 0}) {
  StyleSourceRun r;
  r.text = "Name:";
  r.font_resource = std::move(font);
  r.font_size = size;
  r.matrix = matrix;
  r.box = box;
  return r;
}

TEST(SuggestFieldStyle, TakesTheNearestRunsFontAndSize) {
  // Mono and Serif carry names that contradict their flags, so Courier and Times can only come
  // from the flags. Named has both flags off, which leaves its base font name to decide.
  const std::map<std::string, StyleSourceFont> fonts{{"F1", {false, false, "Helvetica"}},
                                                     {"Mono", {true, false, "Whatever"}},
                                                     {"Serif", {false, true, "Arial"}},
                                                     {"Named", {false, false, "TimesNewRomanPSMT"}}};
  const util::Rect field{100, 500, 300, 520};  // 20 points high
  struct Case {
    const char* what;
    std::vector<StyleSourceRun> runs;
    util::Rect rect;
    float size;
    forms::FieldFont font;
  };
  // A size of 0 leaves the field on automatic size. The effective size is Tf times the matrix
  // scale, 6 * 2 = 12, then rounded to half points: 10.25 is 20.5 halves, giving 21 halves or
  // 10.5. For equal scores both runs lie 10 points off the field. For the doubled vertical
  // distance, the Serif run is 20 above and scores 40, so the Mono run 30 to the right wins.
  const std::vector<Case> cases = {
      {"12 pt text beside a 20 pt field", {run(12, {40, 500, 95, 512})}, field, 12, forms::FieldFont::Helvetica},
      {"3.5 pt text is too small", {run(3.5, {40, 500, 95, 504})}, field, 0, forms::FieldFont::Helvetica},
      {"80 pt text beside a 100 pt field",
       {run(80, {0, 500, 95, 580})},
       {100, 500, 300, 600},
       72,
       forms::FieldFont::Helvetica},
      {"80 pt text beside a 50 pt field",
       {run(80, {0, 500, 95, 580})},
       {100, 500, 300, 550},
       0,
       forms::FieldFont::Helvetica},
      {"a matrix scaled by 2 with Tf 6",
       {run(6, {40, 500, 95, 512}, "F1", {2, 0, 0, 2, 40, 500})},
       field,
       12,
       forms::FieldFont::Helvetica},
      {"half points round away from zero", {run(10.25, {40, 500, 95, 512})}, field, 10.5f, forms::FieldFont::Helvetica},
      {"an overlapping run wins",
       {run(9, {0, 700, 50, 709}), run(13, {150, 505, 200, 515}, "Mono")},
       field,
       13,
       forms::FieldFont::Courier},
      {"equal scores: the first",
       {run(9, {40, 500, 90, 509}, "Serif"), run(14, {310, 500, 360, 514}, "Mono")},
       field,
       9,
       forms::FieldFont::Times},
      {"vertical distance counts twice",
       {run(9, {100, 540, 150, 549}, "Serif"), run(11, {330, 500, 380, 511}, "Mono")},
       field,
       11,
       forms::FieldFont::Courier},
      {"a base font name decides when the map marks nothing",
       {run(10, {40, 500, 95, 510}, "Named")},
       field,
       10,
       forms::FieldFont::Times},
      {"a font missing from the map is Helvetica",
       {run(10, {40, 500, 95, 510}, "Gone")},
       field,
       10,
       forms::FieldFont::Helvetica},
      {"no runs", {}, field, 0, forms::FieldFont::Helvetica},
  };
  for (const Case& c : cases) {
    const forms::FieldStyle style = suggest_field_style(c.runs, fonts, c.rect);
    EXPECT_EQ(style.font_size, c.size) << c.what;
    EXPECT_EQ(style.font, c.font) << c.what;
    // Colour and check mark are not taken from the runs: every case, even the one without runs,
    // expects black and Check.
    EXPECT_EQ(style.color, (forms::Color{0, 0, 0})) << c.what;
    EXPECT_EQ(style.check_style, forms::CheckStyle::Check) << c.what;
  }
}

TEST(SuggestFieldStyle, SkipsRunsThatCannotBeEditedOrHoldOnlySpace) {
  // Both 20 point runs overlap the field and would beat the distant 9 point run if either were
  // considered.
  StyleSourceRun locked = run(20, {150, 505, 200, 515});
  locked.editable = false;
  StyleSourceRun blank = run(20, {150, 505, 200, 515});
  // The bytes between the spaces are a no-break space in UTF-8, so a test for ASCII blanks alone
  // would let this run through.
  blank.text = " \xC2\xA0 ";
  const std::vector<StyleSourceRun> runs{locked, blank, run(9, {0, 0, 10, 9})};
  // An empty font map is allowed here; the size still comes from the run.
  EXPECT_EQ(suggest_field_style(runs, {}, {100, 500, 300, 520}).font_size, 9);
}

}  // namespace
}  // namespace vellum::forms
