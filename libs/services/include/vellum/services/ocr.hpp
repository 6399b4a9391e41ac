#pragma once
// The OCR text layer in the session: words recognised in the web page written onto their pages,
// and a document recognised in the back end with the installed Tesseract program. Both are one
// edit each (one undo step) through the edit sequence; a failure leaves the handle, the working
// copy, the history and the model as they were.
//
// Locks: ocr_document renders every page and runs Tesseract with no lock held, and
// takes "docs" only to check the handle and, at the end, for the edit that writes the words: the
// other operations go on while it recognises.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "vellum/ocr/layer.hpp"
#include "vellum/ocr/tesseract.hpp"
#include "vellum/session/state.hpp"

namespace vellum::services {

// Writes each page's words as its text layer, in order, with ModDate stamped. Errors:
// UnknownHandle, Io, Doc with the OCR layer's text (the first page that fails), and the
// commit's.
std::expected<session::DocInfo, session::SessionError> add_ocr_text_layer(session::SessionState& state,
                                                                          session::Handle handle,
                                                                          std::span<const ocr::OcrPageWords> pages);

// How ocr_document recognises a document. Value-initialised: 200 dpi, English, the
// program found where Tesseract is installed.
struct OcrRun {
  std::uint32_t dpi = 200;
  std::string lang = "eng";  // Tesseract's language list, checked before anything else
  ocr::TesseractSearch search{};
  ocr::TesseractLimits limits{};
};

// The width in pixels of a page `points` wide rendered at dpi: rounded (halves away from zero),
// at least 1, at most the largest u32.
std::uint32_t ocr_render_width(float points, std::uint32_t dpi);

// Renders every page at run.dpi through the engine and recognises it with Tesseract (the page
// image in the session's private folder), holding no lock; then, in one edit, writes each page's
// words as its text layer, saves incrementally without stamping ModDate and commits. Errors: Doc
// carrying the OcrError (lower<ocr::OcrError>()) for a bad language list (before any lock is
// taken), the first page's render or recognition that fails, or its layer; UnknownHandle (also
// when the document was edited or closed while its pages were recognised), Io, Doc for a failed
// save, and the commit's. A failure leaves the document as it was.
std::expected<session::DocInfo, session::SessionError> ocr_document(session::SessionState& state,
                                                                    session::Handle handle, const OcrRun& run = {});

}  // namespace vellum::services
