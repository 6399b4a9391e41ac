/*
 * Pins the pieces of a script policy one by one on literal strings: inline_scripts takes the text
 * of script elements out of a page, csp_hash_of turns text into a quoted hash source, and
 * build_csp lists such sources after 'self' in script-src.
 */
#include "core/csp.hpp"
#include "core/inline_scripts.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(Csp, PolicyListsTheHashesAllowsOwnWorkersAndClosesObjectsBaseAndFrames) {
  const std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(build_csp(hashes),
            "script-src 'self' 'sha256-a' 'sha256-b'; worker-src 'self'; object-src 'none'; base-uri 'none'; "
            "frame-src 'none'");
  EXPECT_EQ(build_csp({}),
            "script-src 'self'; worker-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'");
}

TEST(Csp, HashIsBase64OfSha256) {
  // sha256("") and sha256("abc"), base64 with padding.
  EXPECT_EQ(csp_hash_of(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_hash_of("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // A digest of 32 bytes makes 44 base64 characters; the 8 of 'sha256- and the closing quote bring
  // it to 53.
  EXPECT_EQ(csp_hash_of("abc").size(), 53u);
}

TEST(InlineScripts, TakesTheExactTextOfScriptsWithoutSrc) {
  // Near misses sit beside real matches: upper-case tags count, data-src is not src, scripts is
  // another element, and a tab may come before src.
  const std::string html =
      "<head><script type=\"module\" src=\"/a.js\"></script><SCRIPT>\n  one();\n</SCRIPT>"
      "<script data-src=\"x\">two()</script><scripts>no</scripts><script\tsrc='b.js'>ignored</script>"
      "<script type=\"application/json\">{}</script></head>";
  const auto scripts = inline_scripts(html);
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "\n  one();\n");
  EXPECT_EQ(scripts[1], "two()");
  EXPECT_EQ(scripts[2], "{}");
  EXPECT_TRUE(inline_scripts("<script>unterminated").empty());
}

}  // namespace vellum::shell
