// Edit mode's text and image editing: the three page listings, the four edits and the checks of
// the fonts the two text edits would fall back to. Each is one session operation; the index
// checks, the encoding of text and the rewriting of the page are the session's and the
// text-editing layer's.

#include "table.hpp"
#include "vellum/services/textedit.hpp"

namespace vellum::commands {

namespace {

using session::SessionState;

auto edit_text_run_cmd(SessionState& state, services::EditTextRunRequest request) {
  return services::edit_text_run(state, request.handle, request.page_index, request.run_index, request.new_text);
}

auto check_text_run_edit_cmd(SessionState& state, services::EditTextRunRequest request) {
  return services::check_text_run_edit(state, request);
}

auto check_paragraph_edit_cmd(SessionState& state, services::EditParagraphRequest request) {
  return services::check_paragraph_edit(state, request);
}

auto move_text_run_cmd(SessionState& state, services::MoveTextRunRequest request) {
  return services::move_text_run(state, request.handle, request.page_index, request.run_index, request.dx, request.dy);
}

auto edit_paragraph_cmd(SessionState& state, services::EditParagraphRequest request) {
  return services::edit_paragraph(state, request.handle, request.page_index, request.paragraph_index, request.new_text);
}

auto move_image_cmd(SessionState& state, services::MoveImageRequest request) {
  return services::move_image(state, request.handle, request.page_index, request.placement_index, request.dx,
                              request.dy);
}

constexpr CommandEntry kTextEditingCommands[] = {
    command<&services::list_text_runs>("list_text_runs_cmd", {"handle", "pageIndex"}),
    command<&edit_text_run_cmd>("edit_text_run_cmd", {"request"}),
    command<&check_text_run_edit_cmd>("check_text_run_edit_cmd", {"request"}),
    command<&move_text_run_cmd>("move_text_run_cmd", {"request"}),
    command<&services::list_paragraphs>("list_paragraphs_cmd", {"handle", "pageIndex"}),
    command<&edit_paragraph_cmd>("edit_paragraph_cmd", {"request"}),
    command<&check_paragraph_edit_cmd>("check_paragraph_edit_cmd", {"request"}),
    command<&services::list_image_placements>("list_image_placements_cmd", {"handle", "pageIndex"}),
    command<&move_image_cmd>("move_image_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> text_editing_commands() { return kTextEditingCommands; }

}  // namespace vellum::commands
