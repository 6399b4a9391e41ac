/*
 * Scans a page for script elements and returns the bodies of those without src. The search runs on
 * a lower-cased copy of equal length, so offsets found there cut the original text with its case
 * intact. The results are views into the caller's html and must not outlive it. An unclosed tag or
 * element ends the scan.
 */
#include "core/inline_scripts.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vellum::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// True when the start tag's attributes name "src".
bool has_src_attribute(std::string_view attributes) {
  const std::string text = lower(attributes);
  std::size_t at = 0;
  while ((at = text.find("src", at)) != std::string::npos) {
    // "data-src" fails this test, and "srcset" fails the one on what follows the name.
    const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
    std::size_t after = at + 3;
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
    const bool ends = after >= text.size() || text[after] == '=' || text[after] == '/';
    if (starts && ends) return true;
    at += 3;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  const std::string folded = lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t name_end = at + 7;
    if (name_end < folded.size() && folded[name_end] != '>' &&
        !std::isspace(static_cast<unsigned char>(folded[name_end])) && folded[name_end] != '/') {
      // A longer name such as "<scripted" is not a script element.
      at = name_end;
      continue;
    }
    const std::size_t tag_end = folded.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const std::size_t close = folded.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
      scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    // Resumes after the 8 characters of "</script", so text inside a body is never taken for a new
    // element.
    at = close + 8;
  }
  return scripts;
}

}  // namespace vellum::shell
