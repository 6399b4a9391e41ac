/*
 * Turns an OcrError into the text shown to a reader: the kind picks a fixed lead-in, and the
 * details stored with the error complete it.
 */
#include "vellum/ocr/error.hpp"

namespace vellum::ocr {

std::string OcrError::message() const {
  switch (kind) {
    case Kind::TesseractUnavailable: return "Tesseract OCR was not found.\n\n" + text;
    case Kind::TesseractFailed: return "tesseract exited with an error: " + text;
    case Kind::TesseractStopped: return "tesseract was stopped because " + text;
    case Kind::ImageEncode: return "failed to encode the rendered page as an image: " + text;
    case Kind::ContentStream: return "failed to build the text-layer content stream: " + text;
    case Kind::Doc: return doc.message();
    case Kind::Engine: return "render engine error: " + text;
    case Kind::BadLanguage:
      return "\"" + text +
             "\" is not a Tesseract language list: give language codes of letters, digits and _ "
             "(a script as script/Latin), joined by + (for example eng+deu)";
  }
  // Reached when kind holds none of the listed values; without a default case the compiler can
  // warn about an unhandled new kind.
  return text;
}

std::string display_ocr_error(const OcrError& error) { return error.message(); }

}  // namespace vellum::ocr
