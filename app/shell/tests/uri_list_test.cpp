/*
 * Feeds one mixed list to paths_from_uri_list and expects paths for the two local file URIs alone,
 * in order and percent-decoded, whether lines end in CRLF or LF.
 */
#include "gtk/uri_list.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(UriList, TurnsFileUrisIntoPaths) {
  const auto paths = paths_from_uri_list(
      "# a comment\r\nfile:///home/user/My%20File.pdf\r\nhttps://example.com/x.pdf\r\n"
      "file:///tmp/%C3%A9t%C3%A9.pdf\nnot a uri\n\nfile://remotehost/x.pdf\n");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/home/user/My File.pdf");
  EXPECT_EQ(paths[1], "/tmp/\xC3\xA9t\xC3\xA9.pdf");
  EXPECT_TRUE(paths_from_uri_list("").empty());
  EXPECT_TRUE(paths_from_uri_list("https://example.com/\n").empty());
}

}  // namespace vellum::shell
