// The outline tree flattened for the outline listing.

#include "vellum/services/outline.hpp"

#include <gtest/gtest.h>

namespace {

using vellum::doc::OutlineNode;
using vellum::services::flatten_outline;
using vellum::services::OutlineEntry;

TEST(Outline, FlattensDepthFirstWithBlankTitlesNamed) {
  // Between them the rows cover two levels of nesting, a node without a page, and titles that are
  // empty or hold only ASCII or Unicode spaces.
  const std::vector<OutlineNode> tree = {
      {"Chapter 1", 0, {{"1.1", 1, {{"1.1.1", std::nullopt, {}}}}, {"  \t", 2, {}}}},
      {"", std::nullopt, {}},
      {"\xC2\xA0\xE3\x80\x80", 5, {}},  // no-break space and ideographic space only
      {" Appendix ", 7, {}},
  };
  // The third value is the depth and the flag is true where the node has children. " Appendix "
  // keeps its outer spaces, because only wholly blank titles are replaced.
  const std::vector<OutlineEntry> expected = {
      {"Chapter 1", 0, 0, true},
      {"1.1", 1, 1, true},
      {"1.1.1", std::nullopt, 2, false},
      {"(untitled)", 2, 1, false},
      {"(untitled)", std::nullopt, 0, false},
      {"(untitled)", 5, 0, false},
      {" Appendix ", 7, 0, false},
  };
  EXPECT_EQ(flatten_outline(tree), expected);
  EXPECT_TRUE(flatten_outline({}).empty());
}

}  // namespace
