#pragma once
// The strings a content stream shows and the strings its inline property lists hold, read by a
// scanner that builds no operations: the read-back check looks for redacted words in every page
// with areas, and a full parse of each page costs more than the rest of the look.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellum::services::detail {

// Containers nested deeper than this are left to the full parse.
inline constexpr std::size_t kMaxScannedNesting = 256;

struct ContentStrings {
  // Each text object's shown strings joined, as their bytes (what Tj, ', " and TJ show between
  // BT and ET; shows outside a text object are joined up to the next BT or ET).
  std::vector<std::string> shown;
  // The strings of the inline property lists of BDC and DP, as their bytes: those a key of the
  // list holds (but Parent, P, AP, Popup and IRT), and those of the lists under its A and MK
  // keys.
  std::vector<std::string> properties;
};

// Nothing when the content holds an inline image (its data is no syntax to scan) or syntax the
// scanner does not read (an unterminated string, array or dictionary, a stray delimiter, a key
// that is no name, nesting past kMaxScannedNesting): the caller parses such content whole.
std::optional<ContentStrings> scan_content_strings(std::span<const std::uint8_t> content);

}  // namespace vellum::services::detail
