/*
 * Checks the small parsers the updater rests on: semantic versions and their precedence, strict
 * base64, and the configured public key. A configured key is a whole minisign key file in base64,
 * so bad base64 is refused there too. The cases are tables of text with the expected answer and
 * need neither network nor files.
 */
#include <gtest/gtest.h>

#include "updater/base64.hpp"
#include "updater/minisign_key.hpp"
#include "updater/semver.hpp"

namespace vellum::shell::updater {
namespace {

int order(const char* a, const char* b) {
  const auto x = parse_semver(a);
  const auto y = parse_semver(b);
  if (!x || !y) {
    ADD_FAILURE() << a << " or " << b << " does not parse";
    // Outside -1, 0 and 1, so no expected value in the table can match it.
    return 99;
  }
  const auto c = compare_precedence(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(UpdaterVersion, PrecedenceFollowsSemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Where all shared identifiers are equal, the longer pre-release is higher, so alpha is below
  // alpha.1.
  const Case cases[] = {
      {"1.0.10", "1.0.9", 1},  // numbers, not text
      {"1.0.3", "1.0.2", 1},
      {"1.0.2", "1.0.2", 0},
      {"1.0.1", "1.0.2", -1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.3-rc.1", "1.0.3", -1},  // a pre-release below its release
      {"1.0.3-rc.1", "1.0.2", 1},   // and above the release before
      {"1.0.2-rc.1", "1.0.2", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numeric identifiers numerically
      {"1.0.0-rc.1", "1.0.0-rc.1", 0},
      {"1.0.3+build.7", "1.0.3", 0},  // build metadata ignored
      {"1.0.3+a", "1.0.3+b", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(UpdaterVersion, TextThatIsNotASemanticVersionIsRefused) {
  // The refused forms include missing or extra parts, leading zeros, empty identifiers and stray
  // characters. The last has a major number of 20 nines, beyond the 18,446,744,073,709,551,615
  // that 64 bits can hold.
  for (const char* text : {"", "1", "1.0", "1.0.2.0", "v1.0.3", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-rc..1", "1.0.0-01",
                           "1.0.0+", "1.0.0-r c", "1.0.0 ", "-1.0.0", "1.0.x", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
  const auto parsed = parse_semver("1.2.3-rc.1+meta");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->major, 1u);
  EXPECT_EQ(parsed->minor, 2u);
  EXPECT_EQ(parsed->patch, 3u);
  // Identifiers stay text, the number too, and the build metadata is not among them.
  EXPECT_EQ(parsed->prerelease, (std::vector<std::string>{"rc", "1"}));
}

TEST(UpdaterBase64, OnlyCanonicalBase64Decodes) {
  const auto decoded = decode_base64("TWFu");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "Man");
  const auto padded = decode_base64("TWE=");
  ASSERT_TRUE(padded);
  EXPECT_EQ(std::string(padded->begin(), padded->end()), "Ma");
  // Empty text is valid and gives no bytes, so an empty key is refused for not being a key file
  // and not for its base64.
  EXPECT_TRUE(decode_base64(""));
  // In "TWF=" the F is 5, binary 000101, and its last two bits belong to no byte; they must be 0,
  // as in the E, 000100, of "TWE=".
  for (const char* text : {"TWF", "TW=u", "TWE", "T===", "TWF=\n", "TWE9=", "TWF=TWFu", "TWF!", "TWF=", "TR=="}) {
    EXPECT_FALSE(decode_base64(text)) << text;  // "TWF=" and "TR==" leave padding bits set
  }
}

TEST(UpdaterKey, TheConfiguredKeyMustBeABase64PublicKeyFile) {
  // A key file as `minisign -G` writes it (made once; the key id is 1769313E0DDCDEE8).
  const std::string good =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTc2OTMxM0UwRERDREVFOApSV1RvM3R3TlBqRnBGLzloTkRjVzZIZnFPSWto"
      "RlEzOEJ4NUFjemVwRmhCQ2I5NzV3cm8rbGMvbgo=";
  const auto key = parse_configured_key(good);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key_id_text(key->key_id), "1769313E0DDCDEE8");
  // minisign writes a key id with leading zeros without them (here 009A6FDDE0C1FDDA), so the
  // file is shorter: 148 characters of base64.
  const std::string short_id =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUE2RkRERTBDMUZEREEKUldUYS9jSGczVythQUszWUtwQ05PT3VreWE5QTh4"
      "YmxSdnVpaTRPdHp3bjZvMlJRK1RoSlBrMngK";
  // The same length as the cut key in the table below, which is refused: length alone does not
  // decide.
  ASSERT_EQ(short_id.size(), 148u);
  const auto short_key = parse_configured_key(short_id);
  ASSERT_TRUE(short_key) << short_key.error().message();
  EXPECT_EQ(key_id_text(short_key->key_id), "009A6FDDE0C1FDDA");

  struct Case {
    std::string value;
    std::string why;
  };
  std::string not_base64 = good;
  not_base64[10] = '*';
  std::string other_file = good;
  other_file[0] = 'e';  // the comment no longer reads "untrusted comment: "
  // Cutting the good key to 148 characters leaves valid base64, so the refusal comes from its key
  // line. Appending AAAA puts the = padding in the middle, which is not base64.
  const Case cases[] = {
      {good.substr(0, 148), "its key line is not the base64 of a 42-byte key"},
      {good + "AAAA", "not base64"},
      {"", "does not decode to a minisign public-key file"},
      {not_base64, "not base64"},
      {other_file, "does not decode to a minisign public-key file"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_configured_key(c.value);
    ASSERT_FALSE(parsed) << c.why;
    EXPECT_EQ(parsed.error().kind, UpdateError::Kind::BadKey);
    EXPECT_NE(parsed.error().message().find(c.why), std::string::npos) << parsed.error().message();
  }
}

}  // namespace
}  // namespace vellum::shell::updater
