#pragma once
// Installing a verified update package (a gzip-compressed tar of the application folder's
// files, "vellumcraft" among them) over the application folder.
//
// The package is unpacked into a staging folder inside the application folder, so every later
// step is a rename on one file system. Only regular files and folders under relative names are
// unpacked; an absolute name, a ".." component, a link or a device refuses the whole package.
// Then each top-level entry of the package replaces the one of the same name: the old entry is
// moved aside first and kept until every new one is in place. Any failure moves the new entries
// out again and the old ones back, so the application folder is as it was.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "updater/update_error.hpp"

namespace vellum::shell::updater {

inline constexpr std::string_view kExecutableName = "vellumcraft";

struct InstallOptions {
  // Called before each top-level entry moves in; answering false fails that move. Lets a test
  // break an install halfway. Empty: every move goes ahead.
  std::function<bool(std::string_view name)> before_move;
};

// Installs the package read from `archive_fd` (from its start) over `app_folder`. Fails with
// NotWritable when the folder cannot be written, Install when the package is refused or a step
// fails (the folder then unchanged).
std::expected<void, UpdateError> install_package(int archive_fd, const std::filesystem::path& app_folder,
                                                 const InstallOptions& options = {});

}  // namespace vellum::shell::updater
