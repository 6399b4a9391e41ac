#pragma once
// A Pdfium object closed by its bound close function when it goes: pages, text pages,
// annotations and bitmaps alike. A null handle closes nothing.

#include <utility>

#include "pdfium_api.hpp"

namespace vellum::engine {

template <typename Handle, void (*pdfium::Api::*Close)(Handle)>
class Scoped {
 public:
  Scoped(const pdfium::Api& api, Handle handle) : api_(&api), handle_(handle) {}
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  Scoped(Scoped&& other) noexcept : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
  Scoped& operator=(Scoped&&) = delete;
  ~Scoped() {
    if (handle_) (api_->*Close)(handle_);
  }
  Handle get() const { return handle_; }

 private:
  const pdfium::Api* api_;
  Handle handle_;
};

using PageRef = Scoped<pdfium::FPDF_PAGE, &pdfium::Api::FPDF_ClosePage>;
// A page's text page: declared after its page, it closes first.
using TextPageRef = Scoped<pdfium::FPDF_TEXTPAGE, &pdfium::Api::FPDFText_ClosePage>;
using AnnotationRef = Scoped<pdfium::FPDF_ANNOTATION, &pdfium::Api::FPDFPage_CloseAnnot>;
using BitmapRef = Scoped<pdfium::FPDF_BITMAP, &pdfium::Api::FPDFBitmap_Destroy>;

}  // namespace vellum::engine
