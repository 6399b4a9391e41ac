#include "pdfium_binding.hpp"

#include <dlfcn.h>

#include <mutex>

namespace vellum::engine {

namespace {
// Pdfium carries its own FreeType and exports its symbols. In a process that already has the
// system's FreeType (GTK loads it), Pdfium's calls would otherwise bind to that one: another
// version behind the same names, so glyphs render differently and the structures may not even
// match. Deep binding keeps the library on its own copy. AddressSanitizer refuses deep binding;
// its test processes load no other FreeType.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeepBind = 0;
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif
}  // namespace

std::expected<pdfium::Api, std::string> load_pdfium_library(const std::optional<std::filesystem::path>& folder) {
  std::string file = folder ? (*folder / kPdfiumLibraryName).string() : std::string(kPdfiumLibraryName);
  dlerror();
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | kDeepBind);
  if (!library) {
    const char* why = dlerror();
    return std::unexpected(why ? std::string(why) : "cannot load " + file);
  }
  pdfium::Api api;
  std::string missing;
#define VELLUM_PDFIUM_RESOLVE(ret, name, params)               \
  if (missing.empty()) {                                       \
    void* symbol = dlsym(library, #name);                      \
    if (symbol)                                                \
      api.name = reinterpret_cast<decltype(api.name)>(symbol); \
    else                                                       \
      missing = #name;                                         \
  }
  VELLUM_PDFIUM_FUNCTIONS(VELLUM_PDFIUM_RESOLVE)
#undef VELLUM_PDFIUM_RESOLVE
  if (!missing.empty()) {
    dlclose(library);
    return std::unexpected(file + " does not export " + missing);
  }
  return api;
}

EngineResult<std::unique_ptr<Engine>> bind_pdfium(const std::optional<std::filesystem::path>& folder) {
  // The one process-wide binding: never unloaded, so it is never destroyed either.
  static std::mutex binding_lock;
  static const pdfium::Api* bound = nullptr;
  std::lock_guard<std::mutex> hold(binding_lock);
  if (bound) return std::unexpected(EngineError::binding_failed("Pdfium is already bound in this process"));
  auto api = load_pdfium_library(folder);
  if (!api) return std::unexpected(EngineError::binding_failed(api.error()));
  auto* process_api = new pdfium::Api(*api);
  process_api->FPDF_InitLibrary();
  bound = process_api;
  return std::make_unique<Engine>(*bound);
}

}  // namespace vellum::engine
