/*
 * Turns UTF-8 into Pdfium's wide strings by way of code points.
 */
#include "utf16.hpp"

#include "vellum/pagetext/text.hpp"

namespace vellum::engine {

std::vector<pdfium::FPDF_WCHAR> utf8_to_utf16(std::string_view text) {
  std::vector<pdfium::FPDF_WCHAR> out;
  for (char32_t c : pagetext::from_utf8(text)) util::append_utf16(out, c);
  // Even empty text yields one unit, so data() points at a terminator.
  out.push_back(0);
  return out;
}

}  // namespace vellum::engine
