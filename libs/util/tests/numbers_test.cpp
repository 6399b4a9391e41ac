/*
 * Pins down the text forms of numbers and the parsers that read them back. The formatters differ
 * mainly in how they treat negative zero, NaN, infinities and whole values, so most tests are
 * tables of those edge cases. One test joins format_real to parse_real and demands the same float
 * back across a sweep of bit patterns. The parsers accept a text only as a whole and give nothing
 * otherwise.
 */
#include "vellum/util/numbers.hpp"

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

TEST(Numbers, RealsAreShortestFixedTextWithAPoint) {
  struct Case {
    float value;
    const char* text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // There is no exponent form here, so 1e20f is spelled out to its last digit. Negative zero loses
  // its sign, NaN becomes zero, and an infinity becomes the largest finite float of its sign.
  for (const Case& c :
       {Case{0.1f, "0.1"}, Case{612.0f, "612.0"}, Case{1e-7f, "0.0000001"}, Case{-0.0f, "0.0"}, Case{-2.5f, "-2.5"},
        Case{1e20f, "100000002004087734272.0"}, Case{std::numeric_limits<float>::quiet_NaN(), "0.0"},
        Case{inf, "340282346638528859811704183484516925440.0"},
        Case{-inf, "-340282346638528859811704183484516925440.0"}}) {
    EXPECT_EQ(format_real(c.value), c.text) << c.value;
  }
}

TEST(Numbers, DisplayRealsAreShortestWithTheirSpecialValues) {
  struct Case {
    float value;
    const char* text;
  };
  // Unlike format_real, whole values get no point, negative zero keeps its sign, and NaN and the
  // infinities are named.
  for (const Case& c :
       {Case{2.0f, "2"}, Case{1.5f, "1.5"}, Case{0.1f, "0.1"}, Case{-0.0f, "-0"},
        Case{std::numeric_limits<float>::quiet_NaN(), "NaN"}, Case{std::numeric_limits<float>::infinity(), "inf"},
        Case{-std::numeric_limits<float>::infinity(), "-inf"}}) {
    EXPECT_EQ(format_display_f32(c.value), c.text) << c.value;
  }
}

TEST(Numbers, ShortestFixedDoublesKeepNegativeZero) {
  struct Case {
    double value;
    const char* text;
  };
  // NaN still falls back to 0 here, although the sign of zero is kept.
  for (const Case& c : {Case{1234.5, "1234.5"}, Case{0.125, "0.125"}, Case{-7.0, "-7"}, Case{-0.0, "-0"},
                        Case{0.1, "0.1"}, Case{1e-7, "0.0000001"}, Case{123456789012345.0, "123456789012345"},
                        Case{std::numeric_limits<double>::quiet_NaN(), "0"}}) {
    EXPECT_EQ(format_shortest_fixed(c.value), c.text) << c.value;
  }
}

TEST(Numbers, SaturatingRound) {
  // Halves go away from zero, NaN gives 0, and values outside the 64-bit range stop at its ends.
  EXPECT_EQ(saturating_round(2.5), 3);
  EXPECT_EQ(saturating_round(-2.5), -3);
  EXPECT_EQ(saturating_round(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(saturating_round(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_round(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(Numbers, RealsParseAsPdfWritesThemAndClampToTheLimit) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Digits may be missing on one side of the point but not on both, and one sign at most is taken.
  // Too large a value clamps with its sign kept, too small a one becomes 0, while exponents, names
  // and trailing spaces are refused.
  for (const Case& c :
       {Case{"612.0", 612.0f}, Case{"4.", 4.0f}, Case{"-.5", -0.5f}, Case{"+1.5", 1.5f}, Case{"12", 12.0f},
        Case{"0.1", 0.1f}, Case{"340282346638528859811704183484516925440.0", kMaxPdfReal},
        Case{"99999999999999999999999999999999999999999999", kMaxPdfReal},
        Case{"-1000000000000000000000000000000000000000000000000000.5", -kMaxPdfReal},
        Case{"0.00000000000000000000000000000000000000000000000001", 0.0f}, Case{"1e5", std::nullopt},
        Case{"1.2.3", std::nullopt}, Case{"--4", std::nullopt}, Case{"+-4", std::nullopt}, Case{".", std::nullopt},
        Case{"", std::nullopt}, Case{"inf", std::nullopt}, Case{"nan", std::nullopt}, Case{"1 ", std::nullopt}}) {
    EXPECT_EQ(parse_real(c.text), c.value) << c.text;
  }
}

TEST(Numbers, EveryFiniteRealReadsBackAsItself) {
  // A sample of every exponent and sign, subnormals included.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 0x10001) {
    // The step of 0x10001 advances both 16-bit halves together, so 65,536 samples meet each upper
    // half, which holds sign and exponent, once. The counter is 64 bits wide because a 32-bit one
    // would wrap past the last pattern and never end the loop.
    float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // format_real writes NaN and infinities as finite numbers, so they could not read back as
    // themselves.
    if (!std::isfinite(value)) continue;
    const std::string text = format_real(value);
    ASSERT_NE(text.find('.'), std::string::npos) << text;
    auto back = parse_real(text);
    ASSERT_TRUE(back) << text;
    // Negative zero passes although its text is "0.0", because the two zeros compare equal.
    ASSERT_EQ(*back, value) << text;
  }
}

TEST(Numbers, TrimmedDecimals) {
  EXPECT_EQ(format_trimmed(1.5, 3), "1.5");
  EXPECT_EQ(format_trimmed(2.0, 3), "2");
  // Rounding to three places leaves zero, and the sign goes with it; format_fixed below keeps both
  // the sign and the padding zeros.
  EXPECT_EQ(format_trimmed(-0.0001, 3), "0");
  EXPECT_EQ(format_trimmed(0.12345, 4), "0.1235");
  EXPECT_EQ(format_fixed(0.5, 2), "0.50");
  EXPECT_EQ(format_fixed(-0.001, 2), "-0.00");
  EXPECT_EQ(format_fixed(73.44f, 2), "73.44");
}

TEST(Numbers, JsonRealsKeepAFraction) {
  EXPECT_EQ(format_json_f32(612.0f), "612.0");
  EXPECT_EQ(format_json_f32(0.1f), "0.1");
  // Very small and very large values switch to an exponent: 1e12 is still written out, 1.5e13 is
  // not.
  EXPECT_EQ(format_json_f32(1e-7f), "1e-7");
  EXPECT_EQ(format_json_f32(100000.0f), "100000.0");
  EXPECT_EQ(format_json_f32(-12.25f), "-12.25");
  EXPECT_EQ(format_json_f32(0.001234f), "0.001234");
  EXPECT_EQ(format_json_f32(1.5e30f), "1.5e+30");
  EXPECT_EQ(format_json_f32(-0.0f), "-0.0");
  EXPECT_EQ(format_json_f32(1.5e13f), "1.5e+13");
  EXPECT_EQ(format_json_f32(1e12f), "1000000000000.0");
}

TEST(Numbers, ParsingIsWholeTextAndLocaleFree) {
  // A locale with a decimal comma must not change what we read or write.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(parse_f64("0.5"), 0.5);
  EXPECT_EQ(format_trimmed(0.5, 2), "0.5");
  // The locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(parse_i64("-12"), -12);
  EXPECT_FALSE(parse_i64("12 "));
  EXPECT_FALSE(parse_i64(""));
  // A minus sign is refused, not wrapped round to a huge unsigned value.
  EXPECT_FALSE(parse_u64("-1"));
  EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
}

TEST(Numbers, HexadecimalIsPaddedAndCased) {
  EXPECT_EQ(format_hex(0), "0");
  EXPECT_EQ(format_hex(255), "ff");
  EXPECT_EQ(format_hex(255, 4, HexDigits::Upper), "00FF");
  // The width is a minimum: 255 is padded to four digits, but eight digits are not cut.
  EXPECT_EQ(format_hex(0xD840DC00, 4, HexDigits::Upper), "D840DC00");
  EXPECT_EQ(format_hex(std::numeric_limits<std::uint64_t>::max()), "ffffffffffffffff");
}

}  // namespace
}  // namespace vellum::util
