// The read-back check's scanner of shown strings and property text: what it finds, and the
// content it leaves to the full parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_strings.hpp"

namespace {

using vellum::services::detail::ContentStrings;
using vellum::services::detail::scan_content_strings;

std::optional<ContentStrings> scan(const std::string& content) {
  return scan_content_strings(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

TEST(ContentStrings, ShownStringsJoinedByTextObject) {
  struct Case {
    std::string content;
    std::vector<std::string> shown;
    std::vector<std::string> properties;
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Sec) Tj [(re) -20 <74> 5] TJ ET BT (next) ' ET", {"Secret", "next"}, {}},
      // Escapes, nested parentheses, a line end in a string, a continued line.
      {"BT (a\\(b\\)c\\\\\\101\\t\\\nd (e) f\r\ng) Tj ET", {"a(b)c\\A\td (e) f\ng"}, {}},
      {"BT <53 65 6>Tj ET", {"Se`"}, {}},
      // Strings of other operators, in nested arrays or in comments are not shown.
      {"BT (not) Tf [[(deep)] (kept)] TJ % (comment) Tj\n(x) Tj ET", {"keptx"}, {}},
      // Shows outside a text object are joined up to the next BT or ET; strings after the last
      // show are dropped.
      {"(out) Tj (side) ' BT (in) Tj ET (left)", {"outside", "in"}, {}},
      {"1 2 3 (aw) \" BT ET", {"aw"}, {}},
      // Property lists: their keys' strings and those under A and MK, not of skipped keys or
      // in arrays, and only for BDC and DP.
      {"/Span << /ActualText (secret) /P (parent) /A << /T (title) /X << /Y (no) >> >> /K [(arr)] /N 3 /M /Nm >> "
       "BDC BT (w) Tj ET EMC /Tag << /Alt <FEFF0041> >> DP /X << /E (gone) >> BMC",
       {"w"},
       {"secret", "title", std::string("\xfe\xff\x00\x41", 4)}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    const auto scanned = scan(c.content);
    ASSERT_TRUE(scanned) << c.content;
    EXPECT_EQ(scanned->shown, c.shown) << c.content;
    EXPECT_EQ(scanned->properties, c.properties) << c.content;
  }
}

// What the scanner does not read goes to the full parse: an inline image's data, and syntax
// the parser refuses.
TEST(ContentStrings, LeavesWhatItCannotReadToTheParser) {
  for (const std::string& content :
       std::vector<std::string>{"BT (a) Tj ET BI /W 1 /H 1 /CS /G /BPC 8 ID ) EI", "(unterminated", "[(a)", "<< /A (b)",
                                "(a)) Tj", "<4G> Tj", "[(a) Tj] TJ", "<< (key) (value) >> BDC", "{ } Tj",
                                std::string(300, '[') + std::string(300, ']')}) {
    EXPECT_FALSE(scan(content)) << content.substr(0, 40);
  }
}

}  // namespace
