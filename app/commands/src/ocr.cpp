// OCR: the text layer of words the page recognised itself, the page sizes it renders by, and the
// back-end recognition of every page with the installed Tesseract program (which the page does
// not call). The back-end run takes minutes on a long scan: it runs as a background task, so
// the calls after it are answered meanwhile, and it holds the document table only for its
// final edit (see services/ocr.hpp). The page sizes go to the engine without the table, so a
// handle that is not open answers the engine's "unknown document handle" text.

#include <cstdint>

#include "ocr.hpp"
#include "table.hpp"
#include "vellum/services/ocr.hpp"

namespace vellum::commands {

namespace {

using std::uint64_t;

auto ocr_page_sizes_cmd(const Invocation& in, uint64_t handle) { return in.state().engine->page_sizes(handle); }

auto ocr_add_text_layer_cmd(session::SessionState& state, records::AddOcrTextLayerRequest request) {
  return services::add_ocr_text_layer(state, request.handle, request.pages);
}

}  // namespace

std::expected<session::DocInfo, records::CommandError> app_ocr_document(session::SessionState& state,
                                                                        records::OcrDocumentRequest request) {
  services::OcrRun run;
  if (request.dpi) run.dpi = *request.dpi;
  if (request.lang) run.lang = std::move(*request.lang);
  auto info = services::ocr_document(state, request.handle, run);
  if (info) return std::move(*info);
  if (const auto* failure = info.error().lower<ocr::OcrError>()) return std::unexpected(ocr_cmd_ocr_error(*failure));
  if (const auto* failure = info.error().lower<doc::DocError>()) return std::unexpected(ocr_cmd_doc_error(*failure));
  return std::unexpected(command_error_from_session_error(std::move(info.error())));
}

namespace {

constexpr CommandEntry kOcrCommands[] = {
    command<&ocr_page_sizes_cmd>("ocr_page_sizes_cmd", {"handle"}),
    command<&ocr_add_text_layer_cmd>("ocr_add_text_layer_cmd", {"request"}),
    command<&app_ocr_document>("ocr_document_cmd", {"request"}).in_background(),
};

}  // namespace

std::span<const CommandEntry> ocr_commands() { return kOcrCommands; }

}  // namespace vellum::commands
