/*
 * Covers the low-level XML text helpers: resolving and writing references, judging whether raw
 * text can be copied out unchanged, and resolving prefixed names through nested namespace
 * declarations.
 */
#include "xml_text.hpp"

#include <gtest/gtest.h>

namespace vellum::metadata::detail {
namespace {

TEST(XmlText, Unescape) {
  EXPECT_EQ(unescape("a &amp; b &lt;&gt;&apos;&quot; &#65;&#x42;&#x20AC;", false), "a & b <>'\" AB\u20AC");
  // The flag decides about unknown named entities: true drops them, false makes the call fail.
  EXPECT_EQ(unescape("x&foo;y", true), "xy");
  EXPECT_FALSE(unescape("x&foo;y", false));
  // These fail even with the lenient flag, because they are malformed or name no XML character:
  // zero, a surrogate, a capital X, or a number beyond Unicode's range.
  for (const char* bad : {"a & b", "&amp", "&#;", "&#x;", "&#0;", "&#xD800;", "&#X41;", "&#99999999999;", "& ;"}) {
    EXPECT_FALSE(unescape(bad, true)) << bad;
  }
}

TEST(XmlText, EscapeReplacesWhatXmlCannotHold) {
  EXPECT_EQ(escape("Tom & \"Jerry\" <'>'"), "Tom &amp; &quot;Jerry&quot; &lt;&apos;&gt;&apos;");
  // The literal is cut after each hex escape so that the following b or c is not read as part of
  // it.
  EXPECT_EQ(escape("a\x01"
                   "b\xFF"
                   "c\t\n"),
            "a\uFFFDb\uFFFDc\t\n");
  EXPECT_EQ(escape("\u00E9\U0001F600"), "\u00E9\U0001F600");
}

TEST(XmlText, RawTextThatCanBeWrittenBack) {
  // The second argument permits "]]>" and the third unknown named entities; a bare "<" is refused
  // even when "]]>" is allowed.
  EXPECT_TRUE(is_well_formed_raw("a &amp; &#x41; \u00E9", false, false));
  EXPECT_FALSE(is_well_formed_raw("a & b", false, false));
  EXPECT_FALSE(is_well_formed_raw("&custom;", false, false));
  EXPECT_TRUE(is_well_formed_raw("&custom;", false, true));
  EXPECT_FALSE(is_well_formed_raw("a ]]> b", false, false));
  EXPECT_TRUE(is_well_formed_raw("a ]]> b", true, false));
  EXPECT_FALSE(is_well_formed_raw("a < b", true, false));
  EXPECT_FALSE(is_well_formed_raw("bell\x07", false, false));
  EXPECT_FALSE(is_well_formed_raw("bad \xC3", false, false));
  // A genuine U+FFFD has to pass, so finding that character in decoded text does not prove that
  // the bytes were bad.
  EXPECT_TRUE(is_well_formed_raw("real \uFFFD", false, false));
}

TEST(XmlText, NamespaceScopes) {
  NamespaceScope scope;
  ASSERT_TRUE(scope.push({{"xmlns", "urn:default"}, {"xmlns:a", "urn:a&amp;b"}}));
  // The default namespace applies to elements but not to attributes without a prefix, hence the
  // different results for the same name "x".
  EXPECT_EQ(scope.element_name("x")->uri, "urn:default");
  EXPECT_EQ(scope.attribute_name("x")->uri, "");
  EXPECT_EQ(scope.element_name("a:x")->uri, "urn:a&b");
  EXPECT_EQ(scope.attribute_name("xml:lang")->uri, "http://www.w3.org/XML/1998/namespace");
  EXPECT_FALSE(scope.element_name("b:x"));
  EXPECT_FALSE(scope.element_name("a:x:y"));
  // The inner scope hides the outer binding of a, and an empty xmlns switches the default
  // namespace off until pop() brings both back.
  ASSERT_TRUE(scope.push({{"xmlns:a", "urn:inner"}, {"xmlns", ""}}));
  EXPECT_EQ(scope.element_name("a:x")->uri, "urn:inner");
  EXPECT_EQ(scope.element_name("x")->uri, "");
  scope.pop();
  EXPECT_EQ(scope.element_name("a:x")->uri, "urn:a&b");

  NamespaceScope bad;
  // Unlike the default namespace, a prefix cannot be bound to an empty name.
  EXPECT_FALSE(bad.push({{"xmlns:a", ""}}));
  NamespaceScope reserved;
  EXPECT_FALSE(reserved.push({{"xmlns:xml", "urn:other"}}));
}

}  // namespace
}  // namespace vellum::metadata::detail
