// The pattern type the tests read checker output with: the answers of the standard regular
// expressions with their default flags.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/testsupport/pattern.hpp"

namespace vellum::testsupport {
namespace {

// Pins down how Pattern and Match behave against literal texts with known offsets. Searching,
// whole-text matching, listing all matches and replacing are each checked, along with groups that
// took no part, bad expressions and moves. Positions count bytes from the start of the searched
// text, and std::string::npos marks a group that matched nowhere.
TEST(Pattern, SearchGivesTheFirstMatchWithItsGroupsAndWhereTheyStart) {
  const auto m = Pattern(R"((\d+) (\d+) R)").search("obj 12 0 R, 13 0 R");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ((*m)[0], "12 0 R");
  EXPECT_EQ((*m)[1], "12");
  EXPECT_EQ((*m)[2], "0");
  EXPECT_EQ(m->position(), 4u);
  EXPECT_EQ(m->position(2), 7u);
  EXPECT_EQ(m->length(1), 2u);
  EXPECT_FALSE(Pattern("R = (\\d+)").search("P = -4"));
}

TEST(Pattern, AGroupThatTookNoPartIsEmptyAndNowhere) {
  const auto m = Pattern("(a)|(b)").search("xb");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1], "");
  // The position is what tells a group that took no part from one that matched empty text, as both
  // read as "".
  EXPECT_EQ(m->position(1), std::string::npos);
  EXPECT_EQ(m->length(1), 0u);
  EXPECT_EQ((*m)[2], "b");
  EXPECT_EQ(m->position(2), 1u);
  // Past the last group, as std::smatch answers it: nothing.
  EXPECT_EQ((*m)[7], "");
  EXPECT_EQ(m->position(7), std::string::npos);
}

TEST(Pattern, MatchTakesTheWholeTextAndAnchorsOnlyAtItsEnds) {
  const Pattern line(R"(^page (\d+)$)");
  const auto m = line.match("page 3");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1], "3");
  EXPECT_FALSE(line.match("page 3 "));
  EXPECT_FALSE(line.match("page 3\npage 4"));
  EXPECT_FALSE(line.search("x\npage 3\n"));  // ^ and $ do not stop at line ends
  EXPECT_TRUE(Pattern("page").found_in("x\npage 3\n"));
  EXPECT_FALSE(Pattern("^page").found_in("x\npage 3\n"));
}

TEST(Pattern, AllGivesEveryMatchInOrder) {
  // Each match consumes its closing newline. The x line supplies another at offset 9, which opens
  // the second match, so its group 1 starts one later, at 10.
  const std::vector<Match> found = Pattern(R"((?:^|\n)(\d+) (\d+) obj\n)").all("1 0 obj\nx\n7 0 obj\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0][1], "1");
  EXPECT_EQ(found[0].position(), 0u);
  EXPECT_EQ(found[1][1], "7");
  EXPECT_EQ(found[1].position(), 9u);
  EXPECT_EQ(found[1].position(1), 10u);
  EXPECT_TRUE(Pattern("z").all("abc").empty());
  // Empty matches step on, as sregex_iterator does.
  EXPECT_EQ(Pattern("x*").all("axb").size(), 4u);
}

TEST(Pattern, ReplaceTakesTheDefaultFormat) {
  EXPECT_EQ(Pattern(R"(\d+)").replace("obj 12 0 R", "N"), "obj N N R");
  EXPECT_EQ(Pattern(" +").replace("a   b  c", " "), "a b c");
  // $1 and $2 stand for the groups and $& for the whole match.
  EXPECT_EQ(Pattern("(\\w+)=(\\w+)").replace("a=b", "$2=$1 [$&]"), "b=a [a=b]");
  // Both alternatives match once, one at each end, so replace has to go on past the first match.
  EXPECT_EQ(Pattern("^[\f ]+|\\s+$").replace("\f  cell  \n", ""), "cell");
}

TEST(Pattern, ABadExpressionFailsNamingIt) {
  try {
    Pattern unbalanced("(\\d+");
    FAIL() << "an unbalanced group compiled";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("(\\d+"), std::string::npos) << error.what();
  }
}

TEST(Pattern, MovesKeepTheCompiledExpression) {
  Pattern first("b+");
  Pattern second(std::move(first));
  EXPECT_EQ(second.search("abbc").value()[0], "bb");
  Pattern third("x");
  third = std::move(second);
  // "b" does not match the old expression "x", so a hit shows that the assignment replaced it.
  EXPECT_TRUE(third.found_in("b"));
}

}  // namespace
}  // namespace vellum::testsupport
