#pragma once
// Finds the inline scripts of an HTML page, for their policy hashes.

#include <string_view>
#include <vector>

namespace vellum::shell {

// The exact text between the tags of every <script> element without a src attribute.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace vellum::shell
