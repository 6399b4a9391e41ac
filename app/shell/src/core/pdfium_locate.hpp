#pragma once
// Picks the folder the engine binds Pdfium from.

#include <filesystem>
#include <optional>

namespace vellum::shell {

// The resource folder itself when it holds an entry named "libpdfium.dylib", "libpdfium.so" or
// "pdfium.dll" (probed in that order; any entry whose metadata can be read counts), else none.
std::optional<std::filesystem::path> locate_pdfium_library(const std::optional<std::filesystem::path>& resource_folder);

}  // namespace vellum::shell
