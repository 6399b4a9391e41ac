// Which folder the Pdfium library is bound from.
#include <system_error>

#include "vellum/engine/engine.hpp"

namespace vellum::engine {

namespace {
// The error code overload keeps this from throwing: a folder that is missing or cannot be read
// counts as not holding the library.
bool holds_library(const std::filesystem::path& folder) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(folder / kPdfiumLibraryName, ignored);
}
}  // namespace

std::optional<std::filesystem::path> choose_pdfium_folder(
    const std::filesystem::path& executable_folder, const std::optional<std::filesystem::path>& development_folder) {
  // An empty folder joined with the library's name would be a relative path, looked up in the
  // working directory, so it is passed over first.
  if (!executable_folder.empty() && holds_library(executable_folder)) return executable_folder;
  if (development_folder && holds_library(*development_folder)) return *development_folder;
  return std::nullopt;
}

std::optional<std::filesystem::path> locate_pdfium_folder() {
  std::error_code error;
  // Linux's link to the running binary; a failed read only skips the executable's folder.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path executable_folder = error ? std::filesystem::path() : executable.parent_path();
#ifdef VELLUM_DEVELOPMENT_PDFIUM_DIR
  return choose_pdfium_folder(executable_folder, std::filesystem::path(VELLUM_DEVELOPMENT_PDFIUM_DIR));
#else
  return choose_pdfium_folder(executable_folder, std::nullopt);
#endif
}

}  // namespace vellum::engine
