#pragma once
// A page rendered by each of the three renderers the tests hold our files against: poppler
// (pdftoppm), MuPDF (mutool draw) and the engine's Pdfium, and reading colours off it in page
// points.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellum::testsupport {

using Rgb = std::array<int, 3>;

struct PagePixels {
  std::string renderer;
  int width = 0;
  int height = 0;
  double scale = 1;        // pixels per point
  double page_height = 0;  // points
  std::vector<std::uint8_t> rgb;

  // The colour at a page point (origin bottom left); black outside the bitmap.
  Rgb at(double x, double y) const;
};

// One-based page, at dpi. An empty result (width 0) when the renderer failed.
PagePixels poppler_page(const std::filesystem::path& file, int page, int dpi,
                        const std::vector<std::string>& extra = {});
PagePixels mupdf_page(const std::filesystem::path& file, int page, int dpi);
PagePixels pdfium_page(const std::filesystem::path& file, int page, int dpi);

// A colour at opacity over white, as 0..255 components.
Rgb over_white(const std::array<float, 3>& colour, float opacity);

// Every component within tolerance.
bool near(const Rgb& a, const Rgb& b, int tolerance);
std::string text(const Rgb& c);

}  // namespace vellum::testsupport
