#pragma once
// The one real engine of the test process (Pdfium binds once per process) and helpers around
// it: opening corpus files and hand-made PDFs, reading the bitmaps of other renderers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::engine::testing {

namespace fs = std::filesystem;

// Resources naming Helvetica as /F1, for pages that show text.
inline const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// The folder the tests bind Pdfium from: VELLUM_PDFIUM_DIR when set, else the engine's choice.
std::optional<fs::path> test_pdfium_folder();

// The process's engine, started on first use and kept for the whole run.
const EngineHandle& shared_engine();

// Opens bytes in the shared engine; fails the test when Pdfium refuses them.
DocumentHandle open_or_fail(const std::vector<std::uint8_t>& bytes);

// A corpus file's bytes, decrypted when the corpus lists a password for it.
std::vector<std::uint8_t> corpus_bytes(const std::string& relative, const fs::path& scratch);

// One page of the given size in points whose content stream is content.
std::vector<std::uint8_t> page_pdf(float width, float height, const std::string& content,
                                   const std::string& resources = "<< >>");

// A raster read from a PPM (P6) or PAM (P7) file, as RGB.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};
Raster read_netpbm(const fs::path& file);
Raster rgb_of(const RenderedPage& page);
// Mean absolute channel difference over the area both rasters cover.
double mean_channel_difference(const Raster& a, const Raster& b);

}  // namespace vellum::engine::testing
