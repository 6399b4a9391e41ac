// The five detectors: one expression each (compiled once), then the checks the expressions
// cannot make (digit counts, the boundary test, issuers and Luhn, IBAN lengths and mod 97).
#include <re2/re2.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "internal.hpp"
#include "vellum/patterns/patterns.hpp"
#include "vellum/util/fatal.hpp"

namespace vellum::patterns {

namespace detail {

namespace {

// Expressions are written with \d for a decimal digit; RE2's \d is ASCII only, so every \d
// becomes \p{Nd} (any Unicode decimal digit) before compiling.
std::string with_unicode_digits(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // An escape is copied as a pair, so the character after a backslash is never read on its own.
    // In \\d, an escaped backslash before a plain d, the first two characters go through together
    // and the d stays a d.
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'd') {
        out += "\\p{Nd}";
      } else {
        out += pattern.substr(i, 2);
      }
      // Together with the loop's own step this passes both characters of the escape.
      ++i;
      continue;
    }
    out += pattern[i];
  }
  return out;
}

// Runs once per expression, from the static in each accessor below. The object is released and
// never destroyed, so the references the accessors hand out stay valid even while the process
// shuts down.
const RE2& compiled(std::string_view pattern) {
  auto re = std::make_unique<RE2>(with_unicode_digits(pattern), RE2::Quiet);
  if (!re->ok()) throw util::FatalInternalError("built-in pattern must compile");
  return *re.release();  // kept for the life of the process
}

// Each domain label has 1 to 63 characters and neither starts nor ends with a hyphen; the last
// label is 2 to 24 letters.
constexpr std::string_view kEmail =
    R"([A-Za-z0-9._%+\-]+@(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,24})";
// Three forms: international with a plus, ten digits with an optional leading 1, and seven digits
// joined by a hyphen. The first form can match far too few or too many digits, which find_phones
// sorts out by counting.
constexpr std::string_view kPhone = R"(\+\d{1,3}[ .\-]?(?:\(\d{1,4}\)[ .\-]?)?\d{1,4}(?:[ .\-]?\d{2,4}){1,5})"
                                    R"(|(?:1[ .\-])?(?:\([2-9]\d{2}\)[ \-]?|[2-9]\d{2}[ .\-])[2-9]\d{2}[ .\-]\d{4})"
                                    R"(|[2-9]\d{2}-\d{4})";
// Two whole alternatives rather than a class of separators, so "123-45 6789" with mixed separators
// does not match.
constexpr std::string_view kSsn = R"(\d{3}-\d{2}-\d{4}|\d{3} \d{2} \d{4})";
// Takes the longest chain of digit groups with single separators, which may hold a card number
// next to other numbers; find_cards looks for the card inside it.
constexpr std::string_view kCardCandidate = R"(\d+(?:[ \-]\d+)*)";
constexpr std::string_view kDigitRun = R"(\d+)";
// Just the start of an IBAN: the full length depends on the country, so find_ibans collects the
// rest by hand.
constexpr std::string_view kIbanStart = R"([A-Z]{2}\d{2})";

const RE2& email_re() {
  static const RE2& re = compiled(kEmail);
  return re;
}
const RE2& phone_re() {
  static const RE2& re = compiled(kPhone);
  return re;
}
const RE2& ssn_re() {
  static const RE2& re = compiled(kSsn);
  return re;
}
const RE2& card_re() {
  static const RE2& re = compiled(kCardCandidate);
  return re;
}
const RE2& digit_run_re() {
  static const RE2& re = compiled(kDigitRun);
  return re;
}
const RE2& iban_re() {
  static const RE2& re = compiled(kIbanStart);
  return re;
}

// Successive non-overlapping leftmost matches of re in text[from, to), in order.
template <typename Each>
void each_match(const RE2& re, std::string_view text, std::size_t from, std::size_t to, Each each) {
  // The whole text is passed and the range given by positions, so the offsets handed to the
  // callback count from the start of text even when a part is searched.
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  std::size_t pos = from;
  while (pos <= to && re.Match(whole, pos, to, RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = start + match.size();
    each(start, end);
    // The search goes on after the match whether or not the callback kept it. An empty match moves
    // one byte further, or the loop would not end.
    pos = end > start ? end : end + 1;
  }
}

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::vector<ByteSpan> find_emails(std::string_view text) {
  std::vector<ByteSpan> hits;
  each_match(email_re(), text, 0, text.size(), [&](std::size_t start, std::size_t end) {
    std::size_t first = start;
    while (first < end && text[first] == '.') ++first;
    if (first < end && text[first] == '@') return;
    const Neighbour after = char_at(text, end);
    if (after.found && is_letter_or_digit(after.c)) return;
    hits.push_back({first, end});
  });
  return hits;
}

std::vector<ByteSpan> find_phones(std::string_view text) {
  std::vector<ByteSpan> hits;
  each_match(phone_re(), text, 0, text.size(), [&](std::size_t start, std::size_t end) {
    const std::size_t digits = match_digits(text, start, end).size();
    // Separators do not count. With a plus, 8 to 15 digits are accepted; without one, 7, 10 or 11,
    // as in 234-5678, the same with an area code, and that with a leading 1.
    const bool ok = text[start] == '+' ? (digits >= 8 && digits <= 15) : (digits == 7 || digits == 10 || digits == 11);
    if (ok && stands_alone(text, start, end)) hits.push_back({start, end});
  });
  return hits;
}

std::vector<ByteSpan> find_ssns(std::string_view text) {
  std::vector<ByteSpan> hits;
  each_match(ssn_re(), text, 0, text.size(), [&](std::size_t start, std::size_t end) {
    const auto d = match_digits(text, start, end);
    // Guards the reads of d[0] to d[4] below.
    if (d.size() < 5) return;
    // The first three digits may not be 000, 666 or 900 and above, the middle two not 00, and the
    // last four not 0000. So 666-12-3456 and 123-00-4567 are both dropped.
    const int area = d[0] * 100 + d[1] * 10 + d[2];
    if (area == 0 || area == 666 || area >= 900) return;
    if (d[3] == 0 && d[4] == 0) return;
    bool rest_zero = true;
    for (std::size_t i = 5; i < d.size(); ++i) rest_zero = rest_zero && d[i] == 0;
    if (rest_zero) return;
    if (stands_alone(text, start, end)) hits.push_back({start, end});
  });
  return hits;
}

// Walks from the last digit and doubles every second one; taking 9 from a two-digit result equals
// adding its digits (7 gives 14, then 5). For 4111111111111111 the sum is 8 from the eight plain
// ones, 14 from seven doubled ones and 8 from the doubled 4: 30, so valid. No digits at all would
// also pass; card_span checks the count first.
bool luhn_valid(std::span<const std::uint8_t> digits) {
  int sum = 0;
  bool twice = false;
  for (std::size_t i = digits.size(); i-- > 0;) {
    int d = digits[i];
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool known_issuer(std::span<const std::uint8_t> digits) {
  const std::size_t n = digits.size();
  // Reads the first digits as one number so that issuer ranges can be compared as integers. With
  // fewer digits than asked it returns the shorter number; card_span passes at least 13, so there
  // every prefix is complete.
  auto prefix = [&](std::size_t length) {
    int value = 0;
    for (std::size_t i = 0; i < length && i < n; ++i) value = value * 10 + digits[i];
    return value;
  };
  auto in = [](int value, int low, int high) { return value >= low && value <= high; };
  const int p1 = prefix(1), p2 = prefix(2), p3 = prefix(3), p4 = prefix(4), p6 = prefix(6);
  if (p1 == 4 && (n == 13 || n == 16 || n == 19)) return true;         // Visa
  if ((in(p2, 51, 55) || in(p4, 2221, 2720)) && n == 16) return true;  // Mastercard
  if ((p2 == 34 || p2 == 37) && n == 15) return true;                  // American Express
  const bool sixteen_up = n >= 16 && n <= 19;
  if ((p4 == 6011 || p2 == 65 || in(p3, 644, 649) || in(p6, 622126, 622925)) && sixteen_up) return true;  // Discover
  if (p2 == 62 && sixteen_up) return true;                                                                // UnionPay
  if ((in(p3, 300, 305) || p2 == 36 || p2 == 38 || p2 == 39) && n >= 14 && n <= 19) return true;          // Diners Club
  if (in(p4, 3528, 3589) && sixteen_up) return true;                                                      // JCB
  static constexpr std::array kMaestro{5018, 5020, 5038, 5893, 6304, 6759, 6761, 6762, 6763};
  for (int m : kMaestro) {
    if (p4 == m && n >= 13 && n <= 19) return true;  // Maestro
  }
  if (in(p4, 2200, 2204) && n == 16) return true;  // Mir
  return false;
}

namespace {

bool card_span(std::string_view text, std::size_t start, std::size_t end) {
  const auto digits = match_digits(text, start, end);
  if (digits.size() < 13 || digits.size() > 19) return false;
  // Zero means no separator seen yet. The first one sets it, so "4111 1111-1111 1111" fails at the
  // hyphen.
  char separator = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (text[i] >= '0' && text[i] <= '9') continue;
    // Any other byte, a Unicode digit's too, must be one and the same separator character.
    if (text[i] != ' ' && text[i] != '-') return false;
    if (separator == 0) separator = text[i];
    if (text[i] != separator) return false;
  }
  // The boundary test looks at the whole text, not the candidate. A group before the card and a
  // space is therefore no obstacle, but one joined by a hyphen is.
  return known_issuer(digits) && luhn_valid(digits) && stands_alone(text, start, end);
}

}  // namespace

std::vector<ByteSpan> find_cards(std::string_view text) {
  std::vector<ByteSpan> hits;
  each_match(card_re(), text, 0, text.size(), [&](std::size_t start, std::size_t end) {
    std::vector<ByteSpan> runs;
    each_match(digit_run_re(), text, start, end, [&](std::size_t s, std::size_t e) { runs.push_back({s, e}); });
    const std::size_t n = runs.size();
    // Tries groups a up to but not including b, longest first: b shrinks to a, then a moves on and
    // b returns to the end. In "12 4111 1111 1111 1111" every span from the "12" fails, then the
    // last four groups pass as 16 digits.
    std::size_t a = 0, b = n;
    while (a < n) {
      if (b > a && card_span(text, runs[a].start, runs[b - 1].end)) {
        hits.push_back({runs[a].start, runs[b - 1].end});
        // Resumes behind the hit, so the hits of one candidate never share a group.
        a = b;
        b = n;
        continue;
      }
      --b;
      if (b <= a) {
        ++a;
        b = n;
      }
    }
  });
  return hits;
}

namespace {

// The codes are two letters each with a single space between; iban_length relies on that spacing.
struct IbanCountry {
  std::string_view codes;
  std::size_t length;
};

// Country codes by the length of their IBANs.
constexpr std::array kIbanLengths{
    IbanCountry{"NO", 15},
    IbanCountry{"BE", 16},
    IbanCountry{"DK FI FK FO GL NL SD", 18},
    IbanCountry{"MK SI", 19},
    IbanCountry{"AT BA EE KZ LT LU MN XK", 20},
    IbanCountry{"CH HR LI LV", 21},
    IbanCountry{"BG BH CR DE GB GE IE ME RS VA", 22},
    IbanCountry{"AE GI IL IQ OM SO TL", 23},
    IbanCountry{"AD CZ ES MD PK RO SA SE SK TN VG", 24},
    IbanCountry{"LY PT ST", 25},
    IbanCountry{"IS TR", 26},
    IbanCountry{"BI DJ FR GR IT MC MR SM", 27},
    IbanCountry{"AL AZ BY CY DO GT HU LB NI PL SV", 28},
    IbanCountry{"BR EG PS QA UA", 29},
    IbanCountry{"JO KW MU YE", 30},
    IbanCountry{"MT SC", 31},
    IbanCountry{"LC", 32},
    IbanCountry{"RU", 33},
};

std::size_t iban_length(std::string_view country) {
  for (const IbanCountry& row : kIbanLengths) {
    // Steps of three land on the start of each code, and the bound still admits the last one,
    // which has no space after it. An unknown country gives 0, which find_ibans takes as no IBAN.
    for (std::size_t i = 0; i + 2 <= row.codes.size(); i += 3) {
      if (row.codes.substr(i, 2) == country) return row.length;
    }
  }
  return 0;
}

bool iban_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Needs at least four characters, all accepted by iban_char. The first four move to the end, and
// letters count as 10 to 35, two digits each, hence the factor 100. Keeping just the remainder
// avoids overflow: from r = 5, a B (11) gives 511 % 97 = 26.
bool mod97_valid(const std::string& collected) {
  const std::string order = collected.substr(4) + collected.substr(0, 4);
  int r = 0;
  for (char c : order) {
    if (c >= '0' && c <= '9') {
      r = (r * 10 + (c - '0')) % 97;
    } else {
      r = (r * 100 + (c - 'A' + 10)) % 97;
    }
  }
  return r == 1;
}

// Looser than stands_alone: punctuation and currency signs beside an IBAN do not block it.
bool blocks_iban(const Neighbour& n) { return n.found && (is_ascii_alnum(n.c) || is_letter_or_digit(n.c)); }

}  // namespace

std::vector<ByteSpan> find_ibans(std::string_view text) {
  std::vector<ByteSpan> hits;
  std::size_t last_end = 0;
  each_match(iban_re(), text, 0, text.size(), [&](std::size_t start, std::size_t) {
    // The expression matches four characters, so later matches can lie inside an IBAN already
    // kept. A rejected start leaves last_end alone, and starts after its four characters are still
    // tried.
    if (start < last_end) return;
    const std::size_t length = iban_length(text.substr(start, 2));
    if (length == 0) return;
    if (blocks_iban(char_before(text, start))) return;
    std::string collected;
    std::size_t pos = start;
    // End of the hit, just past the last character taken. It covers the skipped spaces: 22
    // characters in groups of four have five spaces, a span of 27 bytes.
    std::size_t after_last = start;
    while (collected.size() < length && pos < text.size()) {
      if (iban_char(text[pos])) {
        collected += text[pos];
        after_last = ++pos;
        continue;
      }
      // One space between two IBAN characters is skipped; anything else ends the collection.
      if (text[pos] == ' ' && !collected.empty() && pos + 1 < text.size() && iban_char(text[pos + 1])) {
        ++pos;
        continue;
      }
      break;
    }
    // Also drops a start whose digits are not ASCII: the expression accepts them, but iban_char
    // ends the collection there.
    if (collected.size() < length) return;
    if (blocks_iban(char_at(text, after_last))) return;
    if (!mod97_valid(collected)) return;
    hits.push_back({start, after_last});
    last_end = after_last;
  });
  return hits;
}

}  // namespace detail

bool stands_alone(std::string_view text, std::size_t start, std::size_t end) {
  using detail::char_at;
  using detail::char_before;
  using detail::is_letter_or_digit;
  auto joiner = [](char32_t c) { return c == ',' || c == '-' || c == '.' || c == '/' || c == '_'; };
  const detail::Neighbour before = char_before(text, start);
  if (before.found) {
    const char32_t c = before.c;
    if (is_letter_or_digit(c) || c == '$' || c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0x20AC || c == 0x20B9) {
      return false;
    }
    // Punctuation blocks only when it ties the span to more text: "1,234-5678" fails because a
    // digit precedes the comma, while a hyphen after a space passes. before.at is where the
    // punctuation mark starts, so the next look goes one character further back.
    if (joiner(c)) {
      const detail::Neighbour further = char_before(text, before.at);
      if (further.found && is_letter_or_digit(further.c)) return false;
    }
  }
  const detail::Neighbour after = char_at(text, end);
  if (after.found) {
    const char32_t c = after.c;
    if (is_letter_or_digit(c) || c == '%') return false;
    // The full stop in "234-5678." at the end of a sentence passes; in "234-5678.9" it is followed
    // by a digit and the span fails.
    if (joiner(c)) {
      const detail::Neighbour further = char_at(text, end + 1);  // the five joiners are one byte each
      if (further.found && is_letter_or_digit(further.c)) return false;
    }
  }
  return true;
}

}  // namespace vellum::patterns
