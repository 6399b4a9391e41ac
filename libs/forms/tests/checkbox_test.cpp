// The check-box appearance streams: the frame and the four marks.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/forms.hpp"

namespace vellum::forms {
namespace {

using fixture::ops_text;

// Checks the content operations of check-box appearances by their serialized text, joined with " |
// ". The frame is compared whole; a mark is compared after the leading frame operations have been
// cut off, so the mark cases stay independent of the frame's text. The last case wraps the same
// frame in a form XObject and expects the identical operations back from the stream.
const std::string kFrame20x10 = "0.95 g | 0 0 20.0 10.0 re | f | 0.35 G | 1 w | 0.5 0.5 19.0 9.0 re | S";

// Cuts as many operations as the frame has from the front of the full drawing; this relies on
// draw_button_mark putting the frame first, for the same width and height.
std::string mark_of(double w, double h, CheckStyle style, Color color = {0, 0, 0}) {
  const std::vector<pdf::ContentOperation> frame = draw_button_frame(w, h);
  std::vector<pdf::ContentOperation> ops = draw_button_mark(w, h, {0, color, style, FieldFont::Helvetica});
  ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(frame.size()));
  return ops_text(ops);
}

TEST(CheckBoxStreams, TheFrame) {
  EXPECT_EQ(ops_text(draw_button_frame(20, 10)), kFrame20x10);
  const auto frame = draw_button_frame(20, 10);
  EXPECT_TRUE(frame[1].operands[0].as_integer());
  EXPECT_TRUE(frame[4].operands[0].as_integer());
  EXPECT_TRUE(frame[0].operands[0].as_real());
}

TEST(CheckBoxStreams, TheMarks) {
  struct Case {
    const char* what;
    double w, h;
    CheckStyle style;
    std::string mark;
  };
  // Inset and line width follow the shorter side: for 30 by 20 they are 0.22 * 20 = 4.4 and 0.14 *
  // 20 = 2.8. The inset does not go below 1.5, so a 2 by 2 box gets a side of 2 - 2 * 1.5 = -1.
  const std::vector<Case> cases = {
      {"check 12 by 12", 12, 12, CheckStyle::Check,
       "0.0 0.0 0.0 RG | 1.68 w | 1 J | 1 j | 2.64 6.6 m | 5.04 2.64 l | 9.36 9.36 l | S"},
      {"cross 30 by 20", 30, 20, CheckStyle::Cross,
       "0.0 0.0 0.0 RG | 2.8 w | 1 J | 1 j | 4.4 4.4 m | 25.6 15.6 l | 4.4 15.6 m | 25.6 4.4 l | S"},
      {"square 12 by 12", 12, 12, CheckStyle::Square, "0.0 0.0 0.0 rg | 2.64 2.64 6.72 6.72 re | f"},
      {"a small box keeps an inset of 1.5", 6, 6, CheckStyle::Square, "0.0 0.0 0.0 rg | 1.5 1.5 3.0 3.0 re | f"},
      {"a tiny box draws its negative radius", 2, 2, CheckStyle::Square, "0.0 0.0 0.0 rg | 1.5 1.5 -1.0 -1.0 re | f"},
      {"circle 12 by 12", 12, 12, CheckStyle::Circle,
       "0.0 0.0 0.0 rg | 9.36 6.0 m | 9.36 7.8556767 7.8556767 9.36 6.0 9.36 c | 4.1443233 9.36 2.64 7.8556767 2.64 "
       "6.0 c | "
       "2.64 4.1443233 4.1443233 2.64 6.0 2.64 c | 7.8556767 2.64 9.36 4.1443233 9.36 6.0 c | f"},
  };
  for (const Case& c : cases) EXPECT_EQ(mark_of(c.w, c.h, c.style), c.mark) << c.what;
  // The first 15 characters are the colour operation and the blank after it: rg for the filled
  // square, RG for the stroked check.
  EXPECT_EQ(mark_of(12, 12, CheckStyle::Square, {0.5f, 0.5f, 0.5f}).substr(0, 15), "0.5 0.5 0.5 rg ")
      << "greys keep three components";
  EXPECT_EQ(mark_of(12, 12, CheckStyle::Check, {0.5f, 0.5f, 0.5f}).substr(0, 15), "0.5 0.5 0.5 RG ");
}

TEST(CheckBoxStreams, AnAppearanceXObject) {
  doc::DocModel model = fixture::load_model(fixture::form_page("", "", {}));
  auto made = appearance_xobject(model, 20, 10, draw_button_frame(20, 10));
  ASSERT_TRUE(made);
  const pdf::Stream& stream = *model.document.find(*made)->as_stream();
  EXPECT_EQ(stream.dict.keys(), (std::vector<std::string>{"Type", "Subtype", "BBox", "Resources", "Length"}));
  const pdf::Array& bbox = *stream.dict.get("BBox")->as_array();
  EXPECT_TRUE(bbox[0].as_integer() && bbox[1].as_integer() && bbox[2].as_real() && bbox[3].as_real());
  EXPECT_TRUE(stream.dict.get("Resources")->as_dict()->empty());
  EXPECT_FALSE(stream.compress);
  EXPECT_EQ(fixture::stream_ops(model.document, *made), kFrame20x10);
}

}  // namespace
}  // namespace vellum::forms
