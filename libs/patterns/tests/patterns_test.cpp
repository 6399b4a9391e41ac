// The detectors over the cases their rules name: normalisation, each category's checks, the
// boundary test, the card span search, IBANs, and how overlapping hits are resolved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/patterns/patterns.hpp"
#include "vellum/util/text.hpp"

namespace vellum::patterns {
namespace {

std::vector<char32_t> chars_of(std::string_view utf8) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(util::next_code_point(utf8, pos));
  return out;
}

std::vector<PatternMatch> find(std::string_view text, std::vector<std::uint8_t> categories) {
  const auto chars = chars_of(text);
  return find_sensitive_matches(chars, categories);
}

// The hits as the page text they cover.
std::vector<std::string> covered(std::string_view text, std::vector<std::uint8_t> categories) {
  const auto chars = chars_of(text);
  std::vector<std::string> out;
  for (const PatternMatch& m : find_sensitive_matches(chars, categories)) {
    std::string piece;
    for (std::uint32_t i = m.start; i <= m.end; ++i) util::append_utf8(piece, chars[i]);
    out.push_back(piece);
  }
  return out;
}

constexpr std::uint8_t kEmail = 0, kPhone = 1, kSsn = 2, kCard = 3, kIban = 4;

struct Case {
  const char* text;
  std::uint8_t category;
  std::vector<std::string> hits;
};

class Detectors : public testing::TestWithParam<Case> {};

TEST_P(Detectors, FindExactlyTheseHits) {
  const Case& c = GetParam();
  EXPECT_EQ(covered(c.text, {c.category}), c.hits) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Detectors,
    testing::Values(
        // social security numbers, with the normalisation of spaces and dashes
        Case{"123\u00A045\u00A06789", kSsn, {"123\u00A045\u00A06789"}},
        Case{"123\u201345\u20136789", kSsn, {"123\u201345\u20136789"}}, Case{"000-12-3456", kSsn, {}},
        Case{"666-12-3456", kSsn, {}}, Case{"900-12-3456", kSsn, {}}, Case{"123-00-4567", kSsn, {}},
        Case{"123-45-0000", kSsn, {}}, Case{"$123-45-6789", kSsn, {}}, Case{"123-45-6789%", kSsn, {}},
        Case{"A-123-45-6789", kSsn, {}}, Case{"ID: 123-45-6789.", kSsn, {"123-45-6789"}},
        Case{"123  45 6789", kSsn, {"123  45 6789"}},
        // Arabic-Indic digits match the expression but are no digits 0 to 9: four of those are too few
        Case{"\u0661\u0662\u0663-\u0664\u0665-6789", kSsn, {}},
        Case{"\u0661\u0662\u0663-45-6789", kSsn, {"\u0661\u0662\u0663-45-6789"}},
        // phones
        Case{"Tel 555-0123", kPhone, {"555-0123"}}, Case{"+44 20 7946 0958", kPhone, {"+44 20 7946 0958"}},
        Case{"555-0123-4", kPhone, {}}, Case{"(212) 555-0199 ext", kPhone, {"(212) 555-0199"}},
        Case{"1-800-555-0199", kPhone, {"1-800-555-0199"}}, Case{"order 5550123", kPhone, {}},
        Case{"\u20AC555-0123", kPhone, {}}, Case{"a,555-0123", kPhone, {}}, Case{" ,555-0123", kPhone, {"555-0123"}},
        // e-mail
        Case{"..john@example.com", kEmail, {"john@example.com"}}, Case{"mail john@example.com1", kEmail, {}},
        Case{"x.@example.org", kEmail, {"x.@example.org"}}, Case{"..@example.org", kEmail, {}},
        Case{"a@b.co, c@d.io", kEmail, {"a@b.co", "c@d.io"}}, Case{"jo@ex.comé", kEmail, {}},
        // cards (4111 1111 1111 1111 passes Luhn, ...1112 does not)
        Case{"4111 1111 1111 1111", kCard, {"4111 1111 1111 1111"}},
        Case{"4111111111111111", kCard, {"4111111111111111"}}, Case{"4111 1111-1111 1111", kCard, {}},
        Case{"4111 1111 1111 1111.5", kCard, {}}, Case{"4111111111111112", kCard, {}},
        Case{"41111111111111114111111111111111", kCard, {}}, Case{"n 378282246310005 x", kCard, {"378282246310005"}},
        Case{"9111111111111111", kCard, {}}, Case{"12 4111 1111 1111 1111", kCard, {"4111 1111 1111 1111"}},
        // IBANs
        Case{"DE89 3704 0044 0532 0130 00", kIban, {"DE89 3704 0044 0532 0130 00"}},
        Case{"de89 3704 0044 0532 0130 00", kIban, {}}, Case{"DE89 3704 0044-0532 0130 00", kIban, {}},
        // white space runs are one space before any detector runs, so two spaces read as one
        Case{"DE89 3704  0044 0532 0130 00", kIban, {"DE89 3704  0044 0532 0130 00"}},
        Case{"XDE89370400440532013000", kIban, {}}, Case{"DE89370400440532013000x", kIban, {}},
        Case{"DE88370400440532013000", kIban, {}}, Case{"ZZ89370400440532013000", kIban, {}},
        Case{"GB82 WEST 1234 5698 7654 32 and", kIban, {"GB82 WEST 1234 5698 7654 32"}}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(Normalisation, StartAndEndAreThePageIndicesOfTheFirstAndLastCharacter) {
  // Leading white space is dropped and the double space collapses, yet indices stay the page's.
  const auto hits = find("  123  45 6789 ", {kSsn});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].start, 2u);
  EXPECT_EQ(hits[0].end, 13u);
}

TEST(Normalisation, ValuesBeyondUnicodeAreOneReplacementCharacterEach) {
  // A surrogate and a value past U+10FFFF before a hit must not shift its indices.
  std::vector<char32_t> chars{0xD800, 0x110000, U' '};
  for (char c : std::string("123-45-6789")) chars.push_back(static_cast<char32_t>(c));
  const std::vector<std::uint8_t> ssn{kSsn};
  const auto hits = find_sensitive_matches(chars, ssn);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].start, 3u);
  EXPECT_EQ(hits[0].end, 13u);
  // A replacement character is no letter, so it does not join the hit.
  std::vector<char32_t> joined{0x110000};
  for (char c : std::string("555-0123")) joined.push_back(static_cast<char32_t>(c));
  const std::vector<std::uint8_t> phone{kPhone};
  EXPECT_EQ(find_sensitive_matches(joined, phone).size(), 1u);
}

TEST(Overlaps, TheLongerHitWinsAtOneStartAndTheFirstRequestedAtOneSpan) {
  // "415 555 0199" is a North American phone; with "127" after it the whole is a 13-digit Visa
  // number that passes Luhn. Both start at the 4: the longer card stands, whatever the order.
  const std::string text = "415 555 0199 127";
  for (const auto& order : {std::vector<std::uint8_t>{kPhone, kCard}, std::vector<std::uint8_t>{kCard, kPhone}}) {
    const auto hits = find(text, order);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].category, kCard);
    EXPECT_EQ(hits[0].end, text.size() - 1);
  }
  EXPECT_EQ(covered("415 555 0199 x", {kPhone, kCard}), std::vector<std::string>{"415 555 0199"});
  // The same span found twice keeps one hit.
  EXPECT_EQ(find("123-45-6789", {kSsn, kSsn}).size(), 1u);
}

TEST(Overlaps, RepeatedCategoriesRunTheirDetectorAgainWithoutDoubleHits) {
  EXPECT_EQ(find("a@b.co", {kEmail, kEmail}).size(), 1u);
  EXPECT_TRUE(find("", {kEmail}).empty());
  EXPECT_TRUE(find("a@b.co", {}).empty());
  EXPECT_TRUE(find("a@b.co", {5, 9}).empty());  // "term" and unknown numbers run nothing
}

TEST(Boundary, PunctuationBetweenTheSpanAndALetterOrDigitJoinsThem) {
  struct Row {
    const char* text;
    std::size_t start, end;
    bool alone;
  };
  const Row rows[] = {
      {"x555", 1, 4, false},  {"-555", 1, 4, true},  {"a-555", 2, 5, false},     {"555.", 0, 3, true},
      {"555.1", 0, 3, false}, {"555%", 0, 3, false}, {"\u00A3555", 2, 5, false}, {"\u20B9555", 3, 6, false},
      {"555_a", 0, 3, false}, {"555 a", 0, 3, true}, {"555", 0, 3, true},        {"\u00E9555", 2, 5, false},
  };
  for (const Row& row : rows) EXPECT_EQ(stands_alone(row.text, row.start, row.end), row.alone) << row.text;
}

}  // namespace
}  // namespace vellum::patterns
