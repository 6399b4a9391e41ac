#include "vellum/util/text.hpp"

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u180E', U'_'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(Text, CollapsedWhiteSpace) {
  EXPECT_EQ(collapse_white_space("  a \t b\u00A0\u3000c  "), "a b c");
  EXPECT_EQ(collapse_white_space(" \n "), "");
  EXPECT_EQ(collapse_white_space("one"), "one");
}

TEST(Text, AlphabeticAndLowercaseProperties) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_TRUE(is_alphabetic(U'\u05D0'));  // Hebrew alef
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_FALSE(is_alphabetic(U'\u20AC'));
  EXPECT_TRUE(is_lowercase(U'\u00DF'));
  EXPECT_TRUE(is_lowercase(U'\u00AA'));  // feminine ordinal, Lowercase though not a cased letter
  EXPECT_FALSE(is_lowercase(U'A'));
}

TEST(Text, TrimKeepsInnerSpaceAndInvalidBytes) {
  EXPECT_EQ(trim_white_space("  a b \n"), "a b");
  EXPECT_EQ(trim_white_space("\u3000x\u00A0"), "x");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_TRUE(is_blank("\u2028 "));
  EXPECT_FALSE(is_blank(" .\u2028"));
}

TEST(Text, DrawsNothingOnlyForInvisibleText) {
  struct Case {
    const char* text;
    bool nothing;
  };
  const Case cases[] = {
      {"", true},
      {" \t\n\u3000", true},
      {"\uFEFF", true},                    // a byte-order mark
      {"\u200B\u200D\u2060\u00AD", true},  // zero-width space and joiner, word joiner, soft hyphen
      {"\x01\x7F", true},                  // controls
      {"\uFE0F ", true},                   // a variation selector alone
      {"\uFEFFx", false},
      {".", false},
      {"\u2003\u00E9", false},
      {"\xFF", false},  // malformed bytes show as a replacement character
      {"\uFFFD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(draws_nothing(c.text), c.nothing) << c.text;
}

TEST(Text, Utf8ValidityAndWalking) {
  EXPECT_TRUE(is_valid_utf8("a\u00E9\u20AC\U0001F600"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  std::string_view text = "\xE2\x82\xAC\xFFz";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'\u20AC');
  EXPECT_EQ(next_code_point(text, pos), U'\uFFFD');
  EXPECT_EQ(next_code_point(text, pos), U'z');
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(count_code_points(text), 3u);
  EXPECT_EQ(count_code_points("a\u00E9\u20AC\U0001F600"), 4u);
  EXPECT_EQ(count_code_points(""), 0u);
  std::string out;
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t{0xD800}}) append_utf8(out, c);
  EXPECT_EQ(out, "A\u00E9\u20AC\U0001F600\uFFFD");
}

TEST(Text, Utf16BothWays) {
  std::vector<std::uint16_t> units;
  for (char32_t c : {U'A', U'\u00E9', U'\U0001F600', char32_t{0xDC00}, char32_t{0x110000}}) append_utf16(units, c);
  EXPECT_EQ(units, (std::vector<std::uint16_t>{0x41, 0xE9, 0xD83D, 0xDE00, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(utf16_to_utf8(units), "A\u00E9\U0001F600\uFFFD\uFFFD");
  // Unpaired surrogates (a high one before another character, a low one alone, a high one at
  // the end) each become U+FFFD; a NUL is kept.
  const std::vector<std::uint16_t> broken{0xD83D, 0x41, 0xDE00, 0x0, 0xD83D};
  EXPECT_EQ(utf16_to_utf8(broken), std::string("\uFFFDA\uFFFD\0\uFFFD", 11));
  EXPECT_TRUE(is_scalar_value(U'\U0010FFFF'));
  EXPECT_FALSE(is_scalar_value(char32_t{0xD800}));
  EXPECT_FALSE(is_scalar_value(char32_t{0x110000}));
}

TEST(Text, Utf16BigEndianBytes) {
  using namespace std::string_literals;
  // "A", U+1F600 as a pair, then an odd last byte that is left out.
  const std::string sound = "\x00\x41\xD8\x3D\xDE\x00\x42"s;
  EXPECT_EQ(utf16be_to_utf8(sound), "A\U0001F600");
  EXPECT_TRUE(utf16be_surrogates_paired(sound));
  EXPECT_TRUE(utf16be_surrogates_paired(""));
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  // Each unpaired surrogate: a high one before a character, a low one alone, a high one last.
  for (const Case& c : {Case{"\xD8\x3D\x00\x41"s, "\uFFFDA"}, Case{"\xDE\x00"s, "\uFFFD"},
                        Case{"\x00\x41\xD8\x3D"s, "A\uFFFD"}, Case{"\xD8\x3D\xD8\x3D\xDE\x00"s, "\uFFFD\U0001F600"}}) {
    EXPECT_EQ(utf16be_to_utf8(c.bytes), c.utf8);
    EXPECT_FALSE(utf16be_surrogates_paired(c.bytes));
  }
}

}  // namespace
}  // namespace vellum::util

namespace vellum::util {
namespace {

TEST(QuotedText, EscapesWhatCannotBeSeen) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  for (const Case& c : {
           Case{"diagonal", "\"diagonal\""},
           Case{"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
           Case{"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
           Case{"\x7f", "\"\\u{7f}\""},
           Case{"\xe2\x80\x8b", "\"\\u{200b}\""},  // a format character
           Case{"\xc2\xa0", "\"\\u{a0}\""},        // a separator other than the space
           Case{"\xe2\x80\xa8", "\"\\u{2028}\""},
           Case{"\xe2\x9c\x93 \xc3\xa9", "\"\xe2\x9c\x93 \xc3\xa9\""},  // printable text as it is
           Case{"\xff", "\"\xef\xbf\xbd\""},
       }) {
    EXPECT_EQ(quote_text(c.text), c.quoted) << c.text;
  }
  EXPECT_EQ(quote_text(std::string_view("\0", 1)), "\"\\u{0}\"");
}

}  // namespace
}  // namespace vellum::util
