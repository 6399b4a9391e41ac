/*
 * Draws lists of black rectangles and text lines with cairo and returns the PDF as bytes. Cairo
 * hands its output in pieces to a callback that appends them to one vector, while a font cache
 * local to the call opens each font file once, however many texts use it. The page loop turns
 * bottom-up coordinates into cairo's top-down ones. Errors met while drawing stay in the surface
 * and are looked at once, after it is finished. A separate helper builds the path of a font in the
 * corpus folder.
 */
#include "vellum/testsupport/cairo_pdf.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace vellum::testsupport {
namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

struct Fonts {
  FT_Library library = nullptr;
  std::map<std::string, std::pair<FT_Face, cairo_font_face_t*>> faces;
  Fonts() {
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
  }
  // The cairo face goes before the FreeType face it wraps. The library goes last, because
  // FT_Done_FreeType also releases faces that are still open.
  ~Fonts() {
    for (auto& [path, face] : faces) {
      cairo_font_face_destroy(face.second);
      FT_Done_Face(face.first);
    }
    FT_Done_FreeType(library);
  }
  cairo_font_face_t* face(const std::string& path) {
    if (auto found = faces.find(path); found != faces.end()) return found->second.second;
    FT_Face ft = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &ft) != 0) throw std::runtime_error("cannot load " + path);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    faces.emplace(path, std::make_pair(ft, face));
    return face;
  }
};

}  // namespace

std::vector<std::uint8_t> cairo_pdf(const std::vector<CairoPage>& pages) {
  std::vector<std::uint8_t> out;
  Fonts fonts;
  // Cairo wants a size when the surface is made, before the loop sets one per page; 612 by 792
  // stands in when there is no page to take it from.
  const double first_width = pages.empty() ? 612 : pages.front().width;
  const double first_height = pages.empty() ? 792 : pages.front().height;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, first_width, first_height);
  cairo_t* cr = cairo_create(surface);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  for (const CairoPage& page : pages) {
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const CairoRule& rule : page.rules) {
      // A rule's y1 is its upper edge counted from the page's bottom. On a page 792 high, y0 700
      // and y1 710 give a top of 82 and a height of 10.
      cairo_rectangle(cr, rule.x0, page.height - rule.y1, rule.x1 - rule.x0, rule.y1 - rule.y0);
      cairo_fill(cr);
    }
    for (const CairoText& text : page.texts) {
      cairo_set_font_face(cr, fonts.face(text.font_file));
      cairo_set_font_size(cr, text.size);
      cairo_move_to(cr, text.x, page.height - text.y);
      cairo_show_text(cr, text.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF through append, so the status is read after it and before
  // the surface is destroyed.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
  return out;
}

std::string corpus_font(const std::string& name) {
  const char* dir = std::getenv("VELLUM_CORPUS_DIR");
  std::string base = dir ? dir : VELLUM_DEFAULT_CORPUS_DIR;
  return base + "/fonts/" + name;
}

}  // namespace vellum::testsupport
