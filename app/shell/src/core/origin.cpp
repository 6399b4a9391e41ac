/*
 * Compares URIs as plain text, without parsing or case folding.
 */
#include "core/origin.hpp"

namespace vellum::shell {

bool is_on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_fragment_jump(std::string_view uri, std::string_view current) {
  const auto hash = uri.find('#');
  if (hash == std::string_view::npos) return false;
  // "/a#two" and "/a#one" both cut to "/a", so this is a jump.
  return uri.substr(0, hash) == current.substr(0, current.find('#'));
}

bool opener_may_open(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace vellum::shell
