/*
 * Runs one string of markup, controls and malformed bytes through xml_escape under two sets of
 * options, then probes is_xml_char at the edges of the allowed ranges.
 */
#include "vellum/util/xml_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellum::util {
namespace {

TEST(XmlEscape, MarkupControlsAndBadBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    XmlEscapeOptions options;
    std::string escaped;
  };
  // A form feed, U+FFFE and a NUL are not XML characters; \xFF is malformed UTF-8.
  const std::string input = "a<b & \"c\" > d\f's\tx\n\xEF\xBF\xBE\0\xFF \u00E9\U0001F600"s;
  for (const Case& c : {
           Case{input, {}, "a&lt;b &amp; &quot;c&quot; &gt; d\uFFFD&apos;s\tx\n\uFFFD\uFFFD\uFFFD \u00E9\U0001F600"},
           Case{input,
                {.keep_apostrophe = true, .drop_disallowed = true},
                "a&lt;b &amp; &quot;c&quot; &gt; d's\tx\n\uFFFD \u00E9\U0001F600"},
           Case{"", {}, ""},
       }) {
    // By default the form feed, U+FFFE, NUL and bad byte each become U+FFFD. With drop_disallowed
    // the first three vanish, but the bad byte still leaves its U+FFFD.
    EXPECT_EQ(xml_escape(c.text, c.options), c.escaped);
  }
  EXPECT_TRUE(is_xml_char(U'\uFFFD'));
  EXPECT_TRUE(is_xml_char(U'\U0010FFFF'));
  EXPECT_FALSE(is_xml_char(char32_t{0xFFFF}));
  EXPECT_FALSE(is_xml_char(char32_t{0xD800}));
  EXPECT_FALSE(is_xml_char(char32_t{0x1F}));
}

}  // namespace
}  // namespace vellum::util
