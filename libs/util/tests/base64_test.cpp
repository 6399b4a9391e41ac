#include "vellum/util/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

std::string decoded_text(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return "error: " + bytes.error().message();
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, DecodesCanonicalText) {
  EXPECT_EQ(decoded_text(""), "");
  EXPECT_EQ(decoded_text("Zg=="), "f");
  EXPECT_EQ(decoded_text("Zm8="), "fo");
  EXPECT_EQ(decoded_text("Zm9v"), "foo");
  EXPECT_EQ(decoded_text("Zm9vYmFy"), "foobar");
  EXPECT_EQ(decoded_text("Zm9vYg=="), "foob");
  auto all = decode_base64("+/8A");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::uint8_t>{0xFB, 0xFF, 0x00}));
}

// The texts are the faults' own: what the command shows after "logo is not valid base64: ".
TEST(Base64, FaultTexts) {
  struct Case {
    const char* input;
    const char* message;
  };
  for (const Case& c : {
           Case{"Zg", "Invalid padding"},  // padding missing
           Case{"Zm8", "Invalid padding"}, Case{"Zg=", "Invalid padding"}, Case{"Zm9vZg", "Invalid padding"},
           Case{"Z", "Invalid input length: 1"}, Case{"Zm9vY", "Invalid input length: 5"},
           Case{"Zm9vY===", "Invalid symbol 61, offset 5."},  // "=" after one symbol
           Case{"====", "Invalid symbol 61, offset 0."},
           Case{"Zm=v", "Invalid symbol 61, offset 2."},  // a symbol after padding
           Case{"Zm9v=", "Invalid symbol 61, offset 4."},
           Case{"Zm9v\n", "Invalid symbol 10, offset 4."},  // a trailing line break
           Case{"Zm 9v", "Invalid symbol 32, offset 2."},
           Case{"Zm9v-_8=", "Invalid symbol 45, offset 4."},    // the URL-safe alphabet is not this one
           Case{"Zh==", "Invalid last symbol 104, offset 1."},  // stray bits
           Case{"Zm9=", "Invalid last symbol 57, offset 2."},
           Case{"Zm==Zm==", "Invalid symbol 61, offset 2."},  // padding inside the text
       }) {
    auto decoded = decode_base64(c.input);
    ASSERT_FALSE(decoded) << c.input;
    EXPECT_EQ(decoded.error().message(), c.message) << c.input;
  }
}

}  // namespace
}  // namespace vellum::util
