#pragma once
// Dropped files arrive as a text/uri-list.

#include <string>
#include <string_view>
#include <vector>

namespace vellum::shell {

// The local paths of the file: URIs of a text/uri-list (comments and other schemes skipped).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace vellum::shell
