#pragma once
// Binding the Pdfium library: one dlopen, every function resolved with dlsym, FPDF_InitLibrary
// once. The binding is process-wide and never undone.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine_state.hpp"
#include "pdfium_api.hpp"

namespace vellum::engine {

// Opens folder/libpdfium.so (or the bare name through the system's library search) and
// resolves every function; the description of the failure otherwise (the loader's message, or
// the first missing function). Does not initialise the library, and closes it again on failure.
std::expected<pdfium::Api, std::string> load_pdfium_library(const std::optional<std::filesystem::path>& folder);

// The engine's binding step: BindingFailed when Pdfium is already bound in this process or
// cannot be loaded; otherwise a new Engine over the process-wide, initialised library.
EngineResult<std::unique_ptr<Engine>> bind_pdfium(const std::optional<std::filesystem::path>& folder);

}  // namespace vellum::engine
