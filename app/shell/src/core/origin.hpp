#pragma once
// Which pages may call commands, and which URLs the opener hands to the system.

#include <string_view>

namespace vellum::shell {

inline constexpr std::string_view kAppScheme = "vellumcraft";
inline constexpr std::string_view kAppOrigin = "vellumcraft://localhost";
inline constexpr std::string_view kTileScheme = "tile";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";

// True when the URI (as the web view reports it, canonical) lies on the origin.
bool is_on_origin(std::string_view uri, std::string_view origin);

// True when going to `uri` from the page at `current` only moves to a fragment of the same
// document (the page stays loaded).
bool is_fragment_jump(std::string_view uri, std::string_view current);

// The opener's scope: mailto:, tel:, http:// and https:// only.
bool opener_may_open(std::string_view url);

}  // namespace vellum::shell
