#pragma once
// How the errors of the layers below become the CommandError a call rejects with. Each
// conversion keeps the lower error's own payload: a session error's text or handle is moved
// unchanged (never its "I/O error: ..." sentence), an engine error becomes its display text.

#include "vellum/doc/error.hpp"
#include "vellum/engine/error.hpp"
#include "vellum/ocr/error.hpp"
#include "vellum/records/command_error.hpp"
#include "vellum/session/error.hpp"

namespace vellum::commands {

records::CommandError command_error_from_session_error(session::SessionError error);
records::CommandError command_error_from_engine_error(const engine::EngineError& error);

// The back-end OCR command's failures: Ocr carrying the OCR error's display text, Doc carrying
// the document layer's.
records::CommandError ocr_cmd_ocr_error(const ocr::OcrError& error);
records::CommandError ocr_cmd_doc_error(const doc::DocError& error);

}  // namespace vellum::commands
