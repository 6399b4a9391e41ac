// The release feed read on its own: the bounds it shares with a command's text, checked before
// the text becomes values.

#include <gtest/gtest.h>

#include <string>

#include "updater/feed.hpp"

namespace vellum::shell::updater {
namespace {

// One patch below the 1.0.3 of newer_feed, so a feed that is read successfully yields an offer.
const SemVer kRunningVersion = *parse_semver("1.0.2");

// The extra text is pasted in unquoted as the value of a top-level key, so it must bring its own
// quotes or brackets.
std::string newer_feed(const std::string& extra) {
  return R"({"version": "1.0.3", "platforms": {"linux-x86_64": {"url": "https://x/p.tar.gz", "signature": "c2ln"}},)"
         R"( "extra": )" +
         extra + "}";
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(UpdaterFeed, TextBeyondTheBoundsOfACommandIsRefusedBeforeItIsRead) {
  // The feed's own object is the first level, so 511 nested arrays reach the limit of 512 and 512
  // arrays pass it. The size cases subtract the length of a feed with an empty string, quotes
  // included, so the text ends exactly on kMaxFeedBytes or one byte over. The old version shows
  // the order of checks: the depth error comes back, not an answer that nothing is newer.
  const struct {
    const char* name;
    std::string feed;
    std::string error;  // "" when a release is offered
  } cases[] = {
      {"511 levels under the feed's own", newer_feed(nested(511)), ""},
      {"512 under it", newer_feed(nested(512)),
       "the release feed cannot be read: the JSON nests deeper than 512 levels"},
      {"100,000 levels, 200 KB", newer_feed(nested(100'000)),
       "the release feed cannot be read: the JSON nests deeper than 512 levels"},
      {"an old version nested deep", R"({"version": "0.1.0", "x": )" + nested(100'000) + "}",
       "the release feed cannot be read: the JSON nests deeper than 512 levels"},
      {"a number beyond a double", newer_feed("-1e999"),
       "the release feed cannot be read: number `-1e999` is out of range"},
      {"just within the size", newer_feed('"' + std::string(kMaxFeedBytes - newer_feed("\"\"").size(), 'a') + '"'), ""},
      {"a byte over the size", newer_feed('"' + std::string(kMaxFeedBytes + 1 - newer_feed("\"\"").size(), 'a') + '"'),
       "the release feed is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    auto offered = read_release_feed(c.feed, kRunningVersion);
    if (c.error.empty()) {
      ASSERT_TRUE(offered) << c.name << ": " << offered.error().message();
      // Two layers: the outer result says the feed was read, the inner one that it holds a
      // release.
      ASSERT_TRUE(*offered) << c.name;
      EXPECT_EQ((*offered)->version, "1.0.3") << c.name;
      continue;
    }
    ASSERT_FALSE(offered) << c.name;
    EXPECT_EQ(offered.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace vellum::shell::updater
