// The frame of a text or choice widget: its box, rotation, background and border.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {
namespace {

using fixture::dict_at;
using fixture::ops_text;

// Checks how a widget's dictionary becomes the drawing operations of its frame. The tests load
// small form pages whose objects are written as PDF text and fetch the widget by its object
// number. read_widget_frame then fills a WidgetAppearanceInput, which build_widget_frame turns
// into operations, compared as text joined by " | ". The remaining tests cover the rectangle
// reader and the widget check on their own.
struct FrameCase {
  const char* what;
  std::string entries;  // of the widget, besides Subtype and Rect [0 0 20 10]
  std::string frame;    // build_widget_frame's operations
};

TEST(WidgetFrame, DrawsWhatMkAndTheBorderSay) {
  // Every expectation ends with this empty marked-content pair, so a widget without background or
  // border still yields it.
  const std::string tail = "/Tx BMC | EMC";
  // A stroke is centred on its path, so the border rectangle is inset by half its width: width 2
  // in the 20 by 10 box gives 1 1 18 8. Nothing is clamped, so width 30 gives 15 15 and sides of
  // 20 - 30 = -10 and 10 - 30 = -20. An underline sits half its width above the bottom edge and
  // spans the full box.
  const std::vector<FrameCase> cases = {
      {"no MK: no frame, whatever BS says", "/BS << /W 3 >> /Border [0 0 2]", tail},
      {"background only", "/MK << /BG [1] >>", "1.0 g | 0.0 0.0 20.0 10.0 re | f | " + tail},
      {"border only", "/MK << /BC [1 0 0] >>", "1.0 0.0 0.0 RG | 1.0 w | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"both", "/MK << /BG [0 0 1] /BC [0] >>",
       "0.0 0.0 1.0 rg | 0.0 0.0 20.0 10.0 re | f | 0.0 G | 1.0 w | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"BC of two components: no border", "/MK << /BC [1 0] >>", tail},
      {"BS width 0: no border", "/MK << /BC [0] >> /BS << /W 0 >>", tail},
      {"Border [0 0 0]: no border", "/MK << /BC [0] >> /Border [0 0 0]", tail},
      {"Border [0 0]: width 1", "/MK << /BC [0] >> /Border [0 0]", "0.0 G | 1.0 w | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"Border width 2", "/MK << /BC [0] >> /Border [0 0 2]", "0.0 G | 2.0 w | 1.0 1.0 18.0 8.0 re | S | " + tail},
      {"a BS array is ignored and Border decides", "/MK << /BC [0] >> /BS [1] /Border [0 0 3]",
       "0.0 G | 3.0 w | 1.5 1.5 17.0 7.0 re | S | " + tail},
      {"BS decides over Border", "/MK << /BC [0] >> /BS << /W 2 >> /Border [0 0 4]",
       "0.0 G | 2.0 w | 1.0 1.0 18.0 8.0 re | S | " + tail},
      {"dashed without D", "/MK << /BC [0] >> /BS << /S /D >>",
       "0.0 G | 1.0 w | [3] 0 d | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"dashed with D", "/MK << /BC [0] >> /BS << /S /D /D [2 1] >>",
       "0.0 G | 1.0 w | [2 1] 0 d | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"underline", "/MK << /BC [0] >> /BS << /S /U /W 2 >>", "0.0 G | 2.0 w | 0 1.0 m | 20.0 1.0 l | S | " + tail},
      {"beveled draws solid", "/MK << /BC [0] >> /BS << /S /B >>", "0.0 G | 1.0 w | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"inset draws solid", "/MK << /BC [0] >> /BS << /S /I >>", "0.0 G | 1.0 w | 0.5 0.5 19.0 9.0 re | S | " + tail},
      {"a border wider than the box", "/MK << /BC [0] >> /BS << /W 30 >>",
       "0.0 G | 30.0 w | 15.0 15.0 -10.0 -20.0 re | S | " + tail},
  };
  for (const FrameCase& c : cases) {
    const pdf::Document doc = fixture::load(
        fixture::form_page("", "4 0 R", {{4, "<< /Subtype /Widget /Rect [0 0 20 10] " + c.entries + " >>"}}));
    // A fresh input for each case, so no colour or border of an earlier case can carry over.
    WidgetAppearanceInput input;
    ASSERT_TRUE(read_widget_frame(doc, dict_at(doc, 4), input)) << c.what;
    EXPECT_EQ(ops_text(build_widget_frame(input)), c.frame) << c.what;
  }
}

TEST(WidgetFrame, RotationExchangesTheBoxForQuarterTurns) {
  struct Case {
    const char* r;
    int rotation;
    double width;
    double height;
  };
  // Angles are brought into 0 to 359: -90 becomes 270 and 450 becomes 90. Only quarter turns to
  // the side exchange the 200 by 30 box; 45 is kept but leaves the box alone, and the real number
  // 90.0 counts as no rotation.
  for (const Case& c : std::vector<Case>{{"90", 90, 30, 200},
                                         {"-90", 270, 30, 200},
                                         {"270", 270, 30, 200},
                                         {"450", 90, 30, 200},
                                         {"180", 180, 200, 30},
                                         {"45", 45, 200, 30},
                                         {"90.0", 0, 200, 30}}) {
    const pdf::Document doc = fixture::load(fixture::form_page(
        "", "4 0 R", {{4, std::string("<< /Subtype /Widget /Rect [100 100 300 130] /MK << /R ") + c.r + " >> >>"}}));
    WidgetAppearanceInput input;
    ASSERT_TRUE(read_widget_frame(doc, dict_at(doc, 4), input));
    EXPECT_EQ(input.rotation, c.rotation) << c.r;
    EXPECT_EQ(input.width, c.width) << c.r;
    EXPECT_EQ(input.height, c.height) << c.r;
  }
}

TEST(ReadWidgetRect, NeedsExactlyFourNumbers) {
  // D takes its second number through a reference to object 5, so 2.5 shows that elements are
  // resolved before they are read.
  const pdf::Document doc = fixture::load(fixture::form_page(
      "", "", {{4, "<< /A [100 100 50 50] /B [1 2 3 4 5] /C [1 2 /x 4] /D [1 5 0 R 3 4] >>"}, {5, "2.5"}}));
  const pdf::Dictionary& d = dict_at(doc, 4);
  // Works only for keys that hold an array, since the result of as_array is dereferenced
  // unchecked.
  auto rect = [&](const char* key) { return read_widget_rect(doc, *d.get(key)->as_array()); };
  EXPECT_EQ(rect("A"), (WidgetRect{100, 100, 50, 50}));  // as stored; the box is 50 by 50
  EXPECT_EQ(rect("B"), std::nullopt);
  EXPECT_EQ(rect("C"), std::nullopt);
  EXPECT_EQ(rect("D"), (WidgetRect{1, 2.5, 3, 4}));
  WidgetAppearanceInput input;
  // Without a Rect there is no box to measure, so the whole frame read fails.
  const pdf::Document no_rect = fixture::load(fixture::form_page("", "4 0 R", {{4, "<< /Subtype /Widget >>"}}));
  EXPECT_FALSE(read_widget_frame(no_rect, dict_at(no_rect, 4), input));
}

TEST(IsWidgetObject, NeedsAWidgetDictionary) {
  const pdf::Document doc =
      fixture::load(fixture::form_page("", "",
                                       {{4, "<< /Subtype /Widget >>"},
                                        {5, "<< /Subtype /Widget /Length ? >>\nstream\nx\nendstream"},
                                        {6, "<< /Subtype (Widget) >>"},
                                        {7, "<< /Subtype /Link >>"}}));
  // Only object 4 passes: 5 is a stream although its dictionary says Widget, 6 has a string where
  // a name is needed, and 7 names another subtype.
  for (std::uint32_t n : {4u, 5u, 6u, 7u})
    EXPECT_EQ(is_widget_object({n, 0}, *doc.find({n, 0})).has_value(), n == 4) << n;
}

}  // namespace
}  // namespace vellum::forms
