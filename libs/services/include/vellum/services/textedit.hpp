#pragma once
// The text-editing mode's page listings (text runs, paragraphs, image placements) and its four
// edits (a run's text, a run's place, a paragraph's text, an image's place). A listing holds
// "docs" for its whole call and reads the page afresh; an edit goes through edit_document
// (incremental, ModDate stamped) and names its run, paragraph or placement by its index in the
// listing of the page as it is now. Every error of the text-editing layer is Doc with its text;
// an index at or beyond the listing's length is Doc "run index 7 out of range (3 runs on this
// page)" (likewise "paragraph index" and "placement index ... images on this page").

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vellum/session/state.hpp"
#include "vellum/textedit/images.hpp"
#include "vellum/textedit/paragraph.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::services {

using TextRunInfo = textedit::TextRunInfo;
using ParagraphInfo = textedit::ParagraphInfo;
using ParagraphPiece = textedit::ParagraphPiece;
using ImagePlacement = textedit::ImagePlacement;
using NewTextFonts = textedit::NewTextFonts;

// The requests of the four edits. Indices stay 64-bit up to the range check: a narrower index
// would wrap onto another run.
struct EditTextRunRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  std::uint64_t run_index = 0;
  std::string new_text;
};

struct MoveTextRunRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  std::uint64_t run_index = 0;
  float dx = 0;
  float dy = 0;
};

struct EditParagraphRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  std::uint64_t paragraph_index = 0;
  std::string new_text;
};

struct MoveImageRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  std::uint64_t placement_index = 0;
  float dx = 0;
  float dy = 0;
};

// Errors: UnknownHandle; Doc (the page, its content or its text).
std::expected<std::vector<TextRunInfo>, session::SessionError> list_text_runs(session::SessionState& state,
                                                                              session::Handle handle,
                                                                              std::uint32_t page_index);
std::expected<std::vector<ParagraphInfo>, session::SessionError> list_paragraphs(session::SessionState& state,
                                                                                 session::Handle handle,
                                                                                 std::uint32_t page_index);
std::expected<std::vector<ImagePlacement>, session::SessionError> list_image_placements(session::SessionState& state,
                                                                                        session::Handle handle,
                                                                                        std::uint32_t page_index);

// What the edit with the same request would draw in a standard face, because the text's own
// fonts lack those characters; nothing changes. Errors: UnknownHandle; Doc as the edit's (an
// index out of range, characters no font has, a paragraph no longer where it was).
std::expected<NewTextFonts, session::SessionError> check_text_run_edit(session::SessionState& state,
                                                                       const EditTextRunRequest& request);
std::expected<NewTextFonts, session::SessionError> check_paragraph_edit(session::SessionState& state,
                                                                        const EditParagraphRequest& request);

// Errors: those of edit_document; Doc for an index out of range and for the text-editing
// layer's refusals.
std::expected<session::DocInfo, session::SessionError> edit_text_run(session::SessionState& state,
                                                                     session::Handle handle, std::uint32_t page_index,
                                                                     std::uint64_t run_index,
                                                                     const std::string& new_text);
std::expected<session::DocInfo, session::SessionError> move_text_run(session::SessionState& state,
                                                                     session::Handle handle, std::uint32_t page_index,
                                                                     std::uint64_t run_index, float dx, float dy);
std::expected<session::DocInfo, session::SessionError> edit_paragraph(session::SessionState& state,
                                                                      session::Handle handle, std::uint32_t page_index,
                                                                      std::uint64_t paragraph_index,
                                                                      const std::string& new_text);
std::expected<session::DocInfo, session::SessionError> move_image(session::SessionState& state, session::Handle handle,
                                                                  std::uint32_t page_index,
                                                                  std::uint64_t placement_index, float dx, float dy);

}  // namespace vellum::services
