#pragma once
// The body of ocr_document_cmd, which the page never calls: the defaults (200 dpi, "eng"), the
// session's run of Tesseract over every page, and its failures as the command's (every OCR
// failure as Ocr with the OCR error's text, a failed save as Doc, the rest as the session's
// errors map).

#include <expected>

#include "vellum/records/command_error.hpp"
#include "vellum/records/ocr.hpp"
#include "vellum/session/state.hpp"

namespace vellum::commands {

std::expected<session::DocInfo, records::CommandError> app_ocr_document(session::SessionState& state,
                                                                        records::OcrDocumentRequest request);

}  // namespace vellum::commands
