// Fuzz harness: the text of a release feed, as the updater reads it after the check.
//
// Whatever the text, the reader answers nothing, a release or an error with a message. A
// release is newer than the running version, its package comes over https, and the feed it
// keeps is JSON text that reads back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "updater/feed.hpp"

namespace {

using namespace vellum::shell::updater;

const SemVer kRunning = *parse_semver("1.0.2");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto offered = read_release_feed(text, kRunning);
  if (!offered) {
    if (offered.error().message().empty()) vellum::fuzz::broken("an error without a message");
    return 0;
  }
  if (!*offered) return 0;
  const OfferedRelease& release = **offered;
  auto version = parse_semver(release.version);
  if (!version || compare_precedence(*version, kRunning) != std::strong_ordering::greater)
    vellum::fuzz::broken("a release offered that is not newer");
  if (!release.url.starts_with("https://")) vellum::fuzz::broken("a package offered over another scheme than https");
  if (nlohmann::json::parse(release.raw_json, nullptr, false).is_discarded())
    vellum::fuzz::broken("the feed kept is no JSON text");
  return 0;
}
