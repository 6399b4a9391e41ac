/*
 * Looks for a Pdfium library by name, without throwing, and returns the folder rather than the
 * file found.
 */
#include "core/pdfium_locate.hpp"

namespace vellum::shell {

std::optional<std::filesystem::path> locate_pdfium_library(
    const std::optional<std::filesystem::path>& resource_folder) {
  if (!resource_folder) return std::nullopt;
  for (const char* name : {"libpdfium.dylib", "libpdfium.so", "pdfium.dll"}) {
    std::error_code error;
    const auto status = std::filesystem::status(*resource_folder / name, error);
    // A name that is missing or unreadable just passes on to the next.
    if (!error && std::filesystem::exists(status)) return *resource_folder;
  }
  return std::nullopt;
}

}  // namespace vellum::shell
