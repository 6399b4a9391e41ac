/*
 * Reads version text into numbers and pre-release identifiers, and orders two versions read that
 * way. Parsing peels the text from the right: build metadata after "+", then the pre-release after
 * the first "-", then exactly three numbers. The comparison takes numeric identifiers to fit 64
 * bits, which the parser has made sure of.
 */
#include "updater/semver.hpp"

#include <algorithm>

#include "vellum/util/numbers.hpp"

namespace vellum::shell::updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

std::optional<std::uint64_t> numeric_part(std::string_view text) {
  // A lone "0" is a number, but "01" is refused, so each number has one spelling.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  return util::parse_u64(text);
}

// Gives at least one part, and keeps empty ones: "1..2" gives "1", "" and "2". Callers refuse the
// empty parts, which is how "1.0.0-" and "1.0.0+" fail.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // This must come before the search for "-", because metadata may hold hyphens: in "1.0.0+a-b"
  // there is no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split_dots(text.substr(plus + 1))) {
      if (!identifier_chars(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view core = text;
  std::string_view pre;
  bool has_pre = false;
  // Only the first hyphen divides: "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    has_pre = true;
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3) return std::nullopt;
  SemVer version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = numeric_part(numbers[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  if (has_pre) {
    for (const auto part : split_dots(pre)) {
      if (!identifier_chars(part)) return std::nullopt;
      if (all_digits(part) && !numeric_part(part)) return std::nullopt;  // "01", or beyond 64 bits
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // false orders below true, so the side with identifiers is the lower one, and two releases
    // come out equal.
    return a.prerelease.empty() <=> b.prerelease.empty();  // a pre-release below its release
  }
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool x_numeric = all_digits(x);
    const bool y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // Dereferenced without a check: a SemVer filled by hand with a digit string beyond 64 bits
      // breaks this precondition.
      if (auto c = *util::parse_u64(x) <=> *util::parse_u64(y); c != 0) return c;
    } else if (x_numeric != y_numeric) {
      return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so "1.0.0-rc" (one) is below "1.0.0-rc.1" (two).
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace vellum::shell::updater
