// Line wrapping, with a font whose every character is 500 units wide: at size 10 a character
// is 5 points, so a 20-point line holds four.
#include <gtest/gtest.h>

#include "vellum/forms/appearance.hpp"

namespace vellum::forms {
namespace {

metrics::FontWidths even_font() {
  metrics::FontWidths widths;
  for (std::uint16_t code = 32; code < 127; ++code)
    if (code != '~') widths.widths[code] = 500;
  return widths;
}

TEST(WrapFieldLines, BreaksAtSpacesThenBetweenCharacters) {
  struct Case {
    std::vector<std::string> paragraphs;
    double max_width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"ab cd"}, 20, {"ab", "cd"}},                 // the space at the break goes
      {{"abcd"}, 20, {"abcd"}},                      // exactly the width fits
      {{""}, 20, {""}},                              // an empty paragraph is one empty line
      {{"ab", ""}, 20, {"ab", ""}},                  // a value ending in a line break
      {{" ab"}, 20, {"ab"}},                         // a leading space goes
      {{"a  b"}, 20, {"a  b"}},                      // a run of spaces inside a line stays
      {{"ab  cd"}, 20, {"ab ", "cd"}},               // a line broken after a run keeps its trailing space
      {{"abcdefghij"}, 20, {"abcd", "efgh", "ij"}},  // a long word breaks between characters
      {{"abcdefgh ij"}, 30, {"abcdef", "gh ij"}},    // its tail continues with the next words
      {{"ab"}, 3, {"a", "b"}},                       // one character wider than the line still gets one
      {{"x y", "z"}, 5, {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    auto lines = wrap_field_lines(c.paragraphs, c.max_width, even_font(), 10);
    ASSERT_TRUE(lines) << c.paragraphs[0];
    EXPECT_EQ(*lines, c.lines) << c.paragraphs[0];
  }
}

TEST(WrapFieldLines, AWidthThatCannotBeMeasuredGivesNothing) {
  EXPECT_EQ(wrap_field_lines(std::vector<std::string>{"ab ~"}, 100, even_font(), 10), std::nullopt);
  EXPECT_EQ(wrap_field_lines(std::vector<std::string>{"ok", "abcdefg~"}, 20, even_font(), 10), std::nullopt);
}

}  // namespace
}  // namespace vellum::forms
