// Split planning: range texts, every n pages, at given pages.

#include "vellum/doc/page_ranges.hpp"

#include <gtest/gtest.h>

namespace vellum::doc {
namespace {

// Texts count pages from one and plans from zero, so "1-3, 5" gives {0, 1, 2} and {4}. Each item
// between commas or semicolons becomes a part of its own.
TEST(PageRanges, TextsThatPlanParts) {
  struct Case {
    std::string spec;
    SplitPlan plan;
  };
  for (const Case& c : {
           Case{"1-3, 5", {{0, 1, 2}, {4}}},
           Case{"5-3", {{4, 3, 2}}},
           Case{"8-", {{7, 8, 9}}},
           Case{"2 \u2013 4; 7", {{1, 2, 3}, {6}}},
           Case{"2\u20144", {{1, 2, 3}}},
           Case{"1,,2", {{0}, {1}}},
           Case{"1-3, 2-4", {{0, 1, 2}, {1, 2, 3}}},
           Case{"+2", {{1}}},
           Case{"007", {{6}}},
           Case{"\u00A03\u3000;\t10 - +10\n", {{2}, {9}}},
           Case{"4-4", {{3}}},
           Case{"10-1", {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}},
       }) {
    SCOPED_TRACE(c.spec);
    auto plan = split_by_ranges(c.spec, 10);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(*plan, c.plan);
  }
}

TEST(PageRanges, BadItemsAreQuotedWhole) {
  struct Case {
    std::string spec, message;
  };
  // Text that does not parse is told apart from a page that does not exist: 4294967296 is one more
  // than 32 bits hold and is no number, while 4294967295 parses and is then out of range. An end
  // may be left out but not a start, so "-3" fails where "8-" is accepted. Outer spaces are
  // trimmed from the quoted item, and the first bad item decides the message.
  for (const Case& c : {
           Case{"", "no page ranges given"},
           Case{" ,; \u2003, ", "no page ranges given"},
           Case{"-3", "\"-3\": not a page number"},
           Case{"2.0", "\"2.0\": not a page number"},
           Case{"1 2", "\"1 2\": not a page number"},
           Case{"1-2-3", "\"1-2-3\": not a page number"},
           Case{"4294967296", "\"4294967296\": not a page number"},
           Case{"99999999999999999999999", "\"99999999999999999999999\": not a page number"},
           Case{"+", "\"+\": not a page number"},
           Case{"++2", "\"++2\": not a page number"},
           Case{"-", "\"-\": not a page number"},
           Case{"2-x", "\"2-x\": not a page number"},
           Case{"  2\u2013x ", "\"2\u2013x\": not a page number"},
           Case{"\uFF13", "\"\uFF13\": not a page number"},
           Case{"0", "\"0\": this document has pages 1 to 10"},
           Case{"4-11", "\"4-11\": this document has pages 1 to 10"},
           Case{"1, 4294967295", "\"4294967295\": this document has pages 1 to 10"},
           Case{"1-3, x, 0", "\"x\": not a page number"},
       }) {
    SCOPED_TRACE(c.spec);
    auto plan = split_by_ranges(c.spec, 10);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind, PagesError::Kind::Message);
    EXPECT_EQ(plan.error().message(), c.message);
  }
}

// The last part takes what is left over, so 7 pages by 3 end in a part of one. No pages give an
// empty plan and no error, but a part size of zero is refused.
TEST(PageRanges, EveryNPages) {
  EXPECT_EQ(split_every_n(7, 3).value(), (SplitPlan{{0, 1, 2}, {3, 4, 5}, {6}}));
  EXPECT_EQ(split_every_n(6, 3).value(), (SplitPlan{{0, 1, 2}, {3, 4, 5}}));
  EXPECT_EQ(split_every_n(2, 5).value(), (SplitPlan{{0, 1}}));
  EXPECT_EQ(split_every_n(0, 3).value(), SplitPlan{});
  EXPECT_EQ(split_every_n(7, 0).error().message(), "a part needs at least one page");
  EXPECT_EQ(split_every_n(3, 0xFFFFFFFFu).value(), (SplitPlan{{0, 1, 2}})) << "no overflow near the top of u32";
}

TEST(PageRanges, AtPages) {
  // Each number is the zero-based page at which a new part begins. A start at 0 and a repeated 3
  // add no empty parts.
  const std::vector<std::uint32_t> starts{0, 3, 3, 5};
  EXPECT_EQ(split_at_pages(8, starts).value(), (SplitPlan{{0, 1, 2}, {3, 4}, {5, 6, 7}}));
  // The order given does not matter: 5 and 2 cut before pages 2 and 5.
  const std::vector<std::uint32_t> unsorted{5, 2};
  EXPECT_EQ(split_at_pages(6, unsorted).value(), (SplitPlan{{0, 1}, {2, 3, 4}, {5}}));
  EXPECT_EQ(split_at_pages(3, {}).value(), (SplitPlan{{0, 1, 2}}));
  // Both 9 and 8 lie past the last index, 7. The error names 9, the first one given and not the
  // smallest.
  const std::vector<std::uint32_t> beyond{2, 9, 8};
  auto error = split_at_pages(8, beyond).error();
  EXPECT_EQ(error.kind, PagesError::Kind::PageOutOfRange);
  EXPECT_EQ(error.message(), "page index 9 out of range (document has 8 pages)");
  // A start equal to the page count is refused too, as it would begin a part with no pages.
  const std::vector<std::uint32_t> last{8};
  EXPECT_EQ(split_at_pages(8, last).error().message(), "page index 8 out of range (document has 8 pages)");
}

TEST(PagesError, DisplayTexts) {
  struct Case {
    PagesError error;
    const char* text;
  };
  // Load and write errors put a prefix before their detail, while message_text is shown unchanged.
  // Page indexes appear zero-based as passed in, unlike the one-based pages in range messages.
  for (const Case& c :
       {Case{PagesError::load("object (3, 0) is missing"), "failed to load PDF: object (3, 0) is missing"},
        Case{PagesError::write("disk full"), "failed to write PDF: disk full"},
        Case{PagesError::no_merge_sources(), "merge requires at least one source document"},
        Case{PagesError::no_pages_selected(), "extract requires at least one selected page"},
        Case{PagesError::page_out_of_range(9, 5), "page index 9 out of range (document has 5 pages)"},
        Case{PagesError::no_pages_root(), "document has no root Pages object"},
        Case{PagesError::no_catalog_in_merge(), "no Catalog object found while merging"},
        Case{PagesError::no_pages_in_merge(), "no Pages object found while merging"},
        Case{PagesError::message_text("no page ranges given"), "no page ranges given"}})
    EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace vellum::doc
