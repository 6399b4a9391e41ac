/*
 * Checks both directions of the WinAnsiEncoding conversion: text to bytes, the list of characters
 * that have no byte, and bytes to text. A final loop joins the two, sending each assigned byte
 * from 32 up through the decoder and back.
 */
#include "vellum/metrics/winansi.hpp"

#include <gtest/gtest.h>

namespace vellum::metrics {
namespace {

TEST(WinAnsi, EncodesCodePage1252) {
  EXPECT_EQ(winansi_encode("\u20AC\u00E9"), std::string("\x80\xE9"));
  EXPECT_EQ(winansi_encode("Hello ~"), std::string("Hello ~"));
  EXPECT_EQ(winansi_encode(""), std::string());
  EXPECT_EQ(winansi_encode("\u201Cq\u201D \u0178\u017E\u00A0\u00FF"), std::string("\x93q\x94 \x9F\x9E\xA0\xFF"));
}

TEST(WinAnsi, CollectsEveryUnencodableCharacter) {
  const auto result = winansi_encode("a\tb\nc\u03B1d\t");
  ASSERT_FALSE(result);
  // The tab is listed twice: failures come in text order with repeats kept, and the good
  // characters between them are not returned.
  EXPECT_EQ(result.error(), (std::vector<char32_t>{U'\t', U'\n', U'\u03B1', U'\t'}));

  // U+007F, the C1 controls (their bytes mean other characters here) and malformed UTF-8.
  const auto more = winansi_encode("\x7F\u0081\u0080\xFF");
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), (std::vector<char32_t>{U'\x7F', U'\u0081', U'\u0080', U'\uFFFD'}));
}

TEST(WinAnsi, DecodesEveryByte) {
  EXPECT_EQ(winansi_decode("\x93\x41\x94"), "\u201CA\u201D");
  EXPECT_EQ(winansi_decode("\x81"), "\uFFFD");
  // Explicit lengths keep the NUL in both strings. 0xA0 and 0xFF take two bytes each in UTF-8, so
  // five bytes become seven.
  EXPECT_EQ(winansi_decode(std::string("\x00\x09\x7F\xA0\xFF", 5)), std::string("\0\t\x7F\u00A0\u00FF", 7));
  for (unsigned byte : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
    EXPECT_EQ(winansi_decode(std::string(1, static_cast<char>(byte))), "\uFFFD") << byte;
  }
  // Every assigned byte from 32 to 255 comes back through the encoder.
  for (unsigned byte = 32; byte <= 255; ++byte) {
    // 0x7F decodes to U+007F, which the encoder refuses; the other five decode to U+FFFD, which
    // has no byte.
    if (byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) continue;
    const std::string bytes(1, static_cast<char>(byte));
    EXPECT_EQ(winansi_encode(winansi_decode(bytes)), bytes) << byte;
  }
}

}  // namespace
}  // namespace vellum::metrics
