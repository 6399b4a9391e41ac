// Text strings to and from UTF-8.

#include "vellum/pdf/text_string.hpp"

#include <gtest/gtest.h>

namespace vellum::pdf {
namespace {

using namespace std::string_literals;

// The first bytes choose the encoding: FE FF means UTF-16 with the high byte first, EF BB BF means
// UTF-8, and anything else is PDFDocEncoding. Each broken piece becomes one U+FFFD and the text
// round it is kept.
TEST(TextString, Decode) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  // The s suffix keeps the zero bytes, at which a plain literal would end. The pair D83D DE00
  // gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xFE\xFF\x00H\x00i"s, "Hi"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},  // surrogate pair
      {"\xFE\xFF\xD8\x3D\x00\x41"s,
       "\xEF\xBF\xBD"
       "A"},                                       // lone high surrogate
      {"\xFE\xFF\xDC\x00"s, "\xEF\xBF\xBD"},       // lone low surrogate
      {"\xFE\xFF\x00\x41\x42"s, "A\xEF\xBF\xBD"},  // odd trailing byte
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"\xEF\xBB\xBF"
       "a\xC3"
       "b\xFF",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"\x80\x84\x92\xA0\xE9", "\xE2\x80\xA2\xE2\x80\x94\xE2\x84\xA2\xE2\x82\xAC\xC3\xA9"},  // PDFDocEncoding
      {"\x18\x1F", "\xCB\x98\xCB\x9C"},
      {"\x7F\x9F\xAD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // undefined codes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text_string(c.bytes), c.utf8) << c.bytes;
}

// ASCII text stays a readable literal. Other text becomes UTF-16 in a hex string, even an é that
// PDFDocEncoding could hold, and must decode to what went in.
TEST(TextString, Encode) {
  EXPECT_EQ(pdf_text_string("Hello (1)"), Object::literal("Hello (1)"));
  EXPECT_EQ(pdf_text_string(""), Object::literal(""));
  EXPECT_EQ(pdf_text_string("caf\xC3\xA9"), Object::hex(std::string("\xFE\xFF\x00"
                                                                    "c\x00"
                                                                    "a\x00"
                                                                    "f\x00\xE9",
                                                                    10)));
  EXPECT_EQ(pdf_text_string("\xF0\x9F\x98\x80"), Object::hex("\xFE\xFF\xD8\x3D\xDE\x00"s));
  for (const char* text : {"plain", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80 \xE4\xB8\xAD"})
    EXPECT_EQ(decode_text_string(pdf_text_string(text).as_string()->bytes), text);
}

}  // namespace
}  // namespace vellum::pdf
