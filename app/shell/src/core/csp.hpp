#pragma once
// The content security policy of the app's HTML pages, built in one place.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::shell {

// "script-src 'self' <hashes>; object-src 'none'; base-uri 'none'; frame-src 'none'".
// No style-src: the page's framework writes style attributes. Workers fall back to script-src,
// so blob: workers are refused.
std::string build_csp(std::span<const std::string> script_hashes);

// "'sha256-<base64>'" of the bytes.
std::string csp_hash_of(std::string_view bytes);

}  // namespace vellum::shell
