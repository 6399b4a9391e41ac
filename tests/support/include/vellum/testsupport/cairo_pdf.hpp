#pragma once
// PDFs drawn with cairo in real font files: cairo embeds a subset of each font (simple TrueType
// fonts for Latin text, Type0 CID fonts for the rest) with the ToUnicode maps real producers
// write, at the positions the test chooses.

#include <cstdint>
#include <string>
#include <vector>

namespace vellum::testsupport {

struct CairoText {
  std::string font_file;  // a TrueType or OpenType file
  double size = 12;
  double x = 0;  // start of the baseline, PDF points from the bottom left
  double y = 0;
  std::string text;  // UTF-8
};

// A filled black rectangle.
struct CairoRule {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct CairoPage {
  double width = 612;
  double height = 792;
  std::vector<CairoText> texts;
  std::vector<CairoRule> rules;
};

// The document's bytes; throws std::runtime_error when cairo or FreeType fails.
std::vector<std::uint8_t> cairo_pdf(const std::vector<CairoPage>& pages);

// The folder of the corpus's font files (shared/corpus/fonts).
std::string corpus_font(const std::string& name);

}  // namespace vellum::testsupport
