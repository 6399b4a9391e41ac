#pragma once
// The one check of a redaction: a file is opened in a session over the real engine, its areas
// are redacted (as given, or the scan's hits of the marker), and the result is held against
// every reader we have: the read-back check (both halves, text and drawing), the qpdf rule, one %%EOF, undo and redo
// byte for byte, and redaction_checks.py (pdftotext, mutool text and trace, the qdf grep, qpdf
// --json, pdfimages, pdftoppm and mutool pixels, pdftotext -bbox words).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::redact_tests {

namespace fs = std::filesystem;

inline constexpr const char* kMarker = "QZXMARKER";

// Something that may change outside the areas, named per case: a rectangle in user space.
struct Exception {
  std::uint32_t page = 0;
  util::Rect rect;
  std::string why;
};

// Where an image is drawn: its placement in user space and its size in samples.
struct Placement {
  double x = 0, y = 0, width = 0, height = 0;
  int samples_wide = 0, samples_high = 0;
};

// The samples of an image that an area touches, rows from the top, end exclusive, as the
// pixel redaction takes them; and the user-space rectangle they fill on the page.
std::array<int, 4> covered_samples(const util::Rect& area, const Placement& placement);
util::Rect sample_block(const std::array<int, 4>& block, const Placement& placement);

// An image whose covered samples must hold the fill: which image of the page, before and after
// (pdfimages' order), and where it is drawn. Touched samples are filled whole, so the block
// they fill is excluded from the page's pixel comparison.
struct ImageCheck {
  std::uint32_t page = 0;
  int before_index = 0;
  int after_index = 0;
  Placement placement;
  util::Rect area;  // the area over it
  int fill = 255;
  bool lossy = false;
};

struct RedactionCase {
  std::string name;
  std::vector<std::uint8_t> pdf;
  std::vector<services::RedactArea> areas;  // none: the scan's hits of the marker
  std::vector<Exception> exceptions;
  std::vector<ImageCheck> images;
  std::vector<std::string> gone_fields;
  int grep_expected = 0;          // lines of the qdf file that may keep the marker
  bool pixels = true;             // renders and words compared
  bool text_found = true;         // the engine finds the marker before the redaction
  bool text_kept_outside = true;  // the read-back check finds the page outside the areas as it was (text and drawing)
  services::Fill fill{0, 0, 0};
  std::vector<std::string> text_markers;  // besides the marker: texts no reader may show after
  std::vector<std::string> grep_markers;  // besides the marker's forms: bytes no line of the qdf file may hold
  // Subtypes ("/FreeText") of annotations that may stay over an area, their appearances cut.
  std::vector<std::string> kept_annotations;
  // The redaction changes the page outside its areas (the exceptions say where), and the
  // read-back check must say so.
  bool changes_outside = false;
  // What the reply must say went whole beside the areas, each kind once, in the kinds' order.
  std::vector<redact::WholeRemoval> removed_whole;
};

// The real engine, one thread for every test of the program.
std::shared_ptr<const engine::PdfEngine> real_engine();

// Runs the whole check; failures are reported through GoogleTest.
void check_redaction(const RedactionCase& c);

// What the check ends with: the redacted file's bytes (empty when it failed early).
std::vector<std::uint8_t> last_redacted();

// The areas a marker scan finds in a file (the real engine, a session of its own).
std::vector<services::RedactArea> marker_areas(const fs::path& file, const std::string& marker);

}  // namespace vellum::redact_tests
