/*
 * Splits a text/uri-list into lines and keeps the paths GLib can make of file: URIs that name no
 * host or localhost, in the order they came.
 */
#include "gtk/uri_list.hpp"

#include <glib.h>

namespace vellum::shell {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string line(uri_list.substr(0, end));
    // A last line without a newline is still read: end is npos, and the whole rest is taken.
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
    // A file on another host is no local path.
    if (path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

}  // namespace vellum::shell
