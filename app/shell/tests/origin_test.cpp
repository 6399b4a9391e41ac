/*
 * Checks three decisions made on address strings: whether a URI lies on an origin, whether a
 * navigation only moves to a fragment of the current document, and whether a URL may go to the
 * opener. Accepted strings are set against lookalikes that must fail.
 */
#include "core/origin.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(Origin, OnlyTheExactOriginCounts) {
  for (const char* uri : {"vellumcraft://localhost", "vellumcraft://localhost/", "vellumcraft://localhost/index.html",
                          "vellumcraft://localhost?x=1", "vellumcraft://localhost#top"}) {
    EXPECT_TRUE(is_on_origin(uri, kAppOrigin)) << uri;
  }
  // Starting with the origin text is not enough: a dot, a colon or an @ right after localhost
  // makes another host or authority, whereas /, ?, # or the end of the string closes the origin.
  for (const char* uri :
       {"vellumcraft://localhost.example.com/", "vellumcraft://localhost:8080/", "vellumcraft://localhost@evil/",
        "http://localhost/", "about:blank", "", "tile://localhost/1/0/1", "vellumcraft://other/"}) {
    EXPECT_FALSE(is_on_origin(uri, kAppOrigin)) << uri;
  }
  EXPECT_TRUE(is_on_origin("http://localhost:1420/", kDevServerOrigin));
  // 14200 begins with 1420, so a bare prefix comparison would accept it.
  EXPECT_FALSE(is_on_origin("http://localhost:14200/", kDevServerOrigin));
}

TEST(Origin, FragmentJumpsKeepTheDocument) {
  EXPECT_TRUE(is_fragment_jump("vellumcraft://localhost/#top", "vellumcraft://localhost/"));
  EXPECT_TRUE(is_fragment_jump("vellumcraft://localhost/#b", "vellumcraft://localhost/#a"));
  EXPECT_TRUE(is_fragment_jump("vellumcraft://localhost/#", "vellumcraft://localhost/"));
  // The same document again is a reload; another path or query is another document.
  EXPECT_FALSE(is_fragment_jump("vellumcraft://localhost/", "vellumcraft://localhost/"));
  // Dropping the fragment is no jump: the target itself has to contain a #.
  EXPECT_FALSE(is_fragment_jump("vellumcraft://localhost/", "vellumcraft://localhost/#a"));
  EXPECT_FALSE(is_fragment_jump("vellumcraft://localhost/other#a", "vellumcraft://localhost/"));
  EXPECT_FALSE(is_fragment_jump("vellumcraft://localhost/?x=1#a", "vellumcraft://localhost/"));
  // With an empty current address there is no document to stay in.
  EXPECT_FALSE(is_fragment_jump("vellumcraft://localhost/#a", ""));
}

TEST(Origin, OpenerScope) {
  for (const char* url : {"https://example.com/", "http://example.com", "mailto:someone@example.com", "tel:+123"}) {
    EXPECT_TRUE(opener_may_open(url)) << url;
  }
  // HTTPS in capitals is refused, so the scheme is compared with case.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.com", "ftp://x", "",
                          "vellumcraft://localhost/", "smb://host/share"}) {
    EXPECT_FALSE(opener_may_open(url)) << url;
  }
}

}  // namespace vellum::shell
