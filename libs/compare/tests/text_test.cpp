/*
 * Checks the text comparison from whole page pairs down to its single steps. Most cases go through
 * diff_text_page and compare its changes in the short form that described gives; the order of
 * steps and the choice of a partner are checked on align_text_items and group_text_changes
 * directly. run builds boxes of simple sizes, so overlaps and gaps can be worked out by hand.
 */
#include "vellum/compare/text.hpp"

#include <gtest/gtest.h>

namespace vellum::compare {
namespace {

// A run on a line of height 10 whose baseline is at y, from x to x + 10 * its length.
TextRect run(std::string text, double x, double y, double height = 10) {
  // Ten points per byte: quick at 40 ends at 90.
  const double width = 10.0 * static_cast<double>(text.size());
  return TextRect{std::move(text), x, y, x + width, y + height};
}

std::vector<std::string> texts(const std::vector<TextRect>& items) {
  std::vector<std::string> out;
  for (const TextRect& item : items) out.push_back(item.text);
  return out;
}

// Each change as "removed texts -> added texts".
std::vector<std::string> described(const TextPageDiff& page) {
  std::vector<std::string> out;
  for (const TextChange& change : page.changes) {
    // A pure removal reads as "y ->" and a pure addition as " -> y", with the leading space, since
    // nothing stands before the arrow.
    std::string line;
    for (const auto& t : texts(change.removed)) line += (line.empty() ? "" : " ") + t;
    line += " ->";
    for (const auto& t : texts(change.added)) line += " " + t;
    out.push_back(line);
  }
  return out;
}

struct PageCase {
  const char* name;
  std::vector<TextRect> a, b;
  std::vector<std::string> changes;
};

TEST(CompareText, ChangesOfAPagePair) {
  // In both swaps y is removed, z is equal and y is added, so text_changes yields two changes with
  // z between them. On one line their boxes overlap fully and they join into y -> y; across lines
  // the boxes at 600 and 400 do not overlap and they stay apart. In the case without height, a and
  // b also share y 700, but a height of 0 rules out any join.
  const PageCase cases[] = {
      {"the same runs", {run("one", 0, 700), run("two", 50, 700)}, {run("one", 0, 700), run("two", 50, 700)}, {}},
      {"moved without a change of order",
       {run("one", 0, 700), run("two", 50, 700)},
       {run("one", 100, 300), run("two", 0, 100)},
       {}},
      {"one word replaced",
       {run("The", 0, 700), run("quick", 40, 700), run("fox", 100, 700)},
       {run("The", 0, 700), run("slow", 40, 700), run("fox", 100, 700)},
       {"quick -> slow"}},
      {"a swap on one line joins",
       {run("x", 0, 700), run("y", 20, 700), run("z", 40, 700)},
       {run("x", 0, 700), run("z", 20, 700), run("y", 40, 700)},
       {"y -> y"}},
      {"a swap across lines stays apart",
       {run("x", 0, 700), run("y", 20, 600), run("z", 40, 500)},
       {run("x", 0, 700), run("z", 20, 500), run("y", 40, 400)},
       {"y ->", " -> y"}},
      {"a space between pieces is another text",
       {run("Hello world", 0, 700)},
       {run("Hello  world", 0, 700)},
       {"Hello world -> Hello  world"}},
      {"runs without height never join",
       {run("a", 0, 700, 0), run("same", 20, 700)},
       {run("same", 20, 700), run("b", 0, 700, 0)},
       {"a ->", " -> b"}},
      {"a page only B has", {}, {run("new", 0, 700), run("page", 40, 700)}, {" -> new page"}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The index 3 has no bearing on the comparison; it only has to come back in the result.
    const TextPageDiff page = diff_text_page(3, c.a, c.b);
    EXPECT_EQ(page.page_index, 3u);
    EXPECT_EQ(described(page), c.changes);
  }
}

TEST(CompareText, TheTextListsFollowTheChanges) {
  // c is equal in both and splits the differences into two changes. b and B differ in case alone,
  // which is enough for a byte comparison.
  const std::vector<TextRect> a = {run("a", 0, 700), run("b", 20, 700), run("c", 40, 500), run("d", 60, 300)};
  const std::vector<TextRect> b = {run("a", 0, 700), run("B", 20, 700), run("c", 40, 500), run("e", 60, 100)};
  const TextPageDiff page = diff_text_page(0, a, b);
  EXPECT_EQ(page.removed, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(page.added, (std::vector<std::string>{"B", "e"}));
  // d and e are consecutive steps: one change, whatever their places.
  EXPECT_EQ(described(page), (std::vector<std::string>{"b -> B", "d -> e"}));
  // The removed item is the whole run from a, so a caller can mark its place on the page.
  EXPECT_EQ(page.changes[0].removed[0], a[1]) << "items keep their boxes";
}

TEST(CompareText, TiesRemoveFirstAndTheRestsComeRemovedThenAdded) {
  // All boxes start at the same point, as alignment looks at the texts alone.
  const std::vector<TextRect> a = {run("p", 0, 0), run("q", 0, 0)};
  const std::vector<TextRect> b = {run("q", 0, 0), run("p", 0, 0), run("r", 0, 0)};
  using K = DiffOp::Kind;
  // An Equal step carries the index in the first list: q is 1 here, though it is 0 in b.
  EXPECT_EQ(align_text_items(a, b),
            (std::vector<DiffOp>{{K::Removed, 0}, {K::Equal, 1}, {K::Added, 1}, {K::Added, 2}}));
  // With an empty second list the walk never starts, and the closing loop removes everything.
  EXPECT_EQ(align_text_items(b, {}), (std::vector<DiffOp>{{K::Removed, 0}, {K::Removed, 1}, {K::Removed, 2}}));
}

TEST(CompareText, ARemovalTakesTheNearestPureAdditionOnce) {
  auto removal = [](TextRect r) { return TextChange{{std::move(r)}, {}}; };
  auto addition = [](TextRect r) { return TextChange{{}, {std::move(r)}}; };
  // r1 ends at 120, so near at 130 has a gap of 10 and far at 400 one of 280. near sits 3 higher,
  // which leaves an overlap of 7 out of 10, above the half that is needed. r2 ends at 155 and
  // takes far across a gap of 245, since near is gone.
  const std::vector<TextChange> changes = {
      removal(run("r1", 100, 700)),
      addition(run("far", 400, 700)),
      TextChange{{run("mixed", 120, 700)}, {run("mixed2", 120, 700)}},  // not pure: takes no part
      addition(run("near", 130, 703)),
      removal(run("r2", 135, 700)),  // near is taken by then; far is left for it
      addition(run("below", 100, 600)),
  };
  const auto grouped = group_text_changes(changes);
  // Six changes went in and two additions were absorbed; the rest keep their order.
  ASSERT_EQ(grouped.size(), 4u);
  EXPECT_EQ(texts(grouped[0].removed), std::vector<std::string>{"r1"});
  EXPECT_EQ(texts(grouped[0].added), std::vector<std::string>{"near"});
  EXPECT_EQ(texts(grouped[1].added), std::vector<std::string>{"mixed2"});
  EXPECT_EQ(texts(grouped[2].removed), std::vector<std::string>{"r2"});
  EXPECT_EQ(texts(grouped[2].added), std::vector<std::string>{"far"});
  EXPECT_EQ(texts(grouped[3].added), std::vector<std::string>{"below"}) << "on no removal's line: left alone";
}

TEST(CompareText, LongPagePairsAreOneChangeButAgreeingBeginningsStayEqual) {
  // The two lists share no text, and 3001 x 3001 = 9,006,001 cells is over the limit, so no table
  // is built.
  std::vector<TextRect> a, b;
  for (int i = 0; i < 3000; ++i) {
    a.push_back(run("a" + std::to_string(i), 0, i));
    b.push_back(run("b" + std::to_string(i), 0, i));
  }
  const TextPageDiff page = diff_text_page(0, a, b);
  ASSERT_EQ(page.changes.size(), 1u);
  EXPECT_EQ(page.changes[0].removed.size(), 3000u);
  EXPECT_EQ(page.changes[0].added.size(), 3000u);
  EXPECT_EQ(page.changes[0].removed[0].text, "a0");
  EXPECT_EQ(page.changes[0].added[2999].text, "b2999");
  // A list against itself is used up by the common beginning, so its length does not bring it to
  // the limit.
  EXPECT_TRUE(diff_text_page(0, a, a).changes.empty());
  // Agreeing runs before the long difference are aligned as equal.
  std::vector<TextRect> prefixed_a = {run("same", 0, 0)}, prefixed_b = {run("same", 0, 0)};
  // One shared run goes in front of the same long lists; what follows it is still too large to
  // align.
  prefixed_a.insert(prefixed_a.end(), a.begin(), a.end());
  prefixed_b.insert(prefixed_b.end(), b.begin(), b.end());
  const auto steps = align_text_items(prefixed_a, prefixed_b);
  EXPECT_EQ(steps[0], (DiffOp{DiffOp::Kind::Equal, 0}));
  // Indexes count from the start of the full lists: the first removal is 1, after the shared run,
  // and the last addition is 3000.
  EXPECT_EQ(steps[1], (DiffOp{DiffOp::Kind::Removed, 1}));
  EXPECT_EQ(steps.back(), (DiffOp{DiffOp::Kind::Added, 3000}));
}

}  // namespace
}  // namespace vellum::compare
