#pragma once
// The sensitive-data detectors: e-mail addresses, phone numbers, US social security numbers,
// payment card numbers and IBANs in one page's characters, as spans of character indices.
//
// Pure functions; the compiled expressions are made once per process on first use and shared
// read-only by every thread, so any number of calls may run at once. Nothing here fails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vellum::patterns {

// The categories by number, in the order the redaction records name them ("email", "phone",
// "ssn", "card", "iban"); 5 ("term", the user's own words) is the engine's search and never
// runs a detector here.
enum class Category : std::uint8_t { Email = 0, Phone = 1, Ssn = 2, Card = 3, Iban = 4 };

struct PatternMatch {
  std::uint32_t start = 0;  // index of the first page character of the hit
  std::uint32_t end = 0;    // index of its last page character (inclusive)
  std::uint8_t category = 0;

  friend bool operator==(const PatternMatch&, const PatternMatch&) = default;
};

// The hits of the requested detectors (each entry of categories runs its detector once, in list
// order; numbers without a detector run nothing), sorted by start and, for equal starts, longer
// first, with every hit that overlaps an earlier kept one dropped. chars are the page's code
// points in the engine's order; a value that is no Unicode scalar value reads as U+FFFD.
std::vector<PatternMatch> find_sensitive_matches(std::span<const char32_t> chars,
                                                 std::span<const std::uint8_t> categories);

// The boundary test of the phone, social security and card detectors over UTF-8 text: the
// character before the byte span [start, end) is no letter, digit, "$" or currency sign (and
// after a comma, hyphen, full stop, solidus or low line, the one before that is no letter or
// digit); the character after it is no letter, digit or "%" (with the same rule for those five
// punctuation marks). A span at either end of the text passes on that side.
bool stands_alone(std::string_view text, std::size_t start, std::size_t end);

}  // namespace vellum::patterns
