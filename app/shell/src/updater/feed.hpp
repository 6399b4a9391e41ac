#pragma once
// The release feed ("latest.json"): {"version", "notes", "pub_date", "platforms": {<target>:
// {"url", "signature"}}}, and what it offers the running version.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/semver.hpp"
#include "updater/update_error.hpp"

namespace vellum::shell::updater {

inline constexpr std::size_t kMaxFeedBytes = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::string_view kFeedTooLarge = "the release feed is larger than 1 MiB";
inline constexpr std::string_view kPlatform = "linux-x86_64";

// A newer release than the running one, with its package for this platform.
struct OfferedRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // https only
  std::string signature;  // base64 of the .minisig text
  std::string raw_json;   // the feed as it came, as JSON text
};

// Nothing when the feed's version is not above `current`; the release when it is. Fails with
// TooLarge (more than kMaxFeedBytes), BadFeed (nesting deeper than a command's text may, a
// number beyond a double, not JSON, not an object, no "version", a version that is not a
// semantic version, a field of the wrong type), NoPackage (no entry, or no url or signature, for `platform`) or
// InsecureUrl (a package URL that is not https).
std::expected<std::optional<OfferedRelease>, UpdateError> read_release_feed(std::string_view feed,
                                                                            const SemVer& current,
                                                                            std::string_view platform = kPlatform);

}  // namespace vellum::shell::updater
