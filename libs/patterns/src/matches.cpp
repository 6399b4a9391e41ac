// find_sensitive_matches: the detectors in the requested order over one normalised text, their
// byte spans mapped back to page characters, sorted and freed of overlaps.
#include <algorithm>

#include "internal.hpp"
#include "vellum/patterns/patterns.hpp"

namespace vellum::patterns {

namespace {

using detail::ByteSpan;
using detail::NormalisedText;

std::vector<ByteSpan> run_detector(std::uint8_t category, std::string_view text) {
  switch (static_cast<Category>(category)) {
    case Category::Email: return detail::find_emails(text);
    case Category::Phone: return detail::find_phones(text);
    case Category::Ssn: return detail::find_ssns(text);
    case Category::Card: return detail::find_cards(text);
    case Category::Iban: return detail::find_ibans(text);
  }
  // A number that matches none of the five cases ends here with no spans, so the caller passes
  // over it without an error.
  return {};
}

// The normalised character starting at byte s, and the one holding byte e - 1.
PatternMatch map_span(const NormalisedText& normalised, const ByteSpan& span, std::uint8_t category) {
  const auto& offsets = normalised.offsets;
  // Character offsets are sorted, so a binary search finds the character. It lands exactly on it
  // only when span.start is a character's first byte; from inside one it would give the next
  // character.
  auto first = std::lower_bound(offsets.begin(), offsets.end(), span.start);
  // The end is exclusive, so end - 1 is the last byte covered, perhaps a later byte of a
  // multi-byte character. With offsets {0, 2} and end 2, the search for byte 1 stops at index 1,
  // and one back gives character 0.
  auto last = std::upper_bound(offsets.begin(), offsets.end(), span.end - 1);
  const std::size_t a = static_cast<std::size_t>(first - offsets.begin());
  const std::size_t b = static_cast<std::size_t>(last - offsets.begin()) - 1;
  return {normalised.page_index[a], normalised.page_index[b], category};
}

}  // namespace

std::vector<PatternMatch> find_sensitive_matches(std::span<const char32_t> chars,
                                                 std::span<const std::uint8_t> categories) {
  if (chars.empty() || categories.empty()) return {};
  const NormalisedText normalised = detail::normalise_page_text(chars);
  std::vector<PatternMatch> found;
  for (std::uint8_t category : categories) {
    for (const ByteSpan& span : run_detector(category, normalised.text)) {
      // An empty span has no last character, and an end of 0 would wrap round in map_span's end -
      // 1.
      if (span.end > span.start) found.push_back(map_span(normalised, span, category));
    }
  }
  // Stability matters: hits with equal start and end keep the order of the requested categories,
  // so the first requested survives below.
  std::stable_sort(found.begin(), found.end(), [](const PatternMatch& a, const PatternMatch& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  std::vector<PatternMatch> kept;
  for (const PatternMatch& match : found) {
    // PatternMatch ends are inclusive, hence > and not >=. Comparing with the last kept hit is
    // enough because starts ascend and kept hits are disjoint. After 0-15 is kept, 0-11 and 12-20
    // both drop out.
    if (kept.empty() || match.start > kept.back().end) kept.push_back(match);
  }
  return kept;
}

}  // namespace vellum::patterns
