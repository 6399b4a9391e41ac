#pragma once
// Semantic versions (semver.org 2.0.0) and their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::shell::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"; empty for a release
};

// The version of text such as "1.0.3", "2.0.0-rc.1" or "1.0.3+build.5" (build metadata is
// dropped), or nothing when the text is not a semantic version: leading zeros, an empty
// identifier, a character outside [0-9A-Za-z-], a leading "v", or a number beyond 64 bits.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers compared numerically, a pre-release below its release, pre-release
// identifiers compared one by one (numeric ones numerically and below alphanumeric ones, which
// compare in ASCII order), a shorter list below a longer one it begins.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace vellum::shell::updater
