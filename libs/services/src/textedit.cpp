// The text-editing listings and edits: one call of the text-editing layer each.

#include "vellum/services/textedit.hpp"

#include "vellum/doc/content.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/textedit/rewrite.hpp"
#include "vellum/util/numbers.hpp"

// Ties EditTextError to the Doc kind of SessionError. A specialisation has to be declared before
// anything instantiates the template for that type, so it stands ahead of lifted.
template <>
struct vellum::session::LowerErrorKind<vellum::textedit::EditTextError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace {

using textedit::EditTextError;

// Index 7 on a page with three runs reads "run index 7 out of range (3 runs on this page)".
// Indices start at 0, so the highest valid one is count - 1.
std::string out_of_range(const char* what, std::uint64_t index, std::size_t count, const char* items) {
  return std::string(what) + " index " + util::format_uint(index) + " out of range (" + util::format_uint(count) + " " +
         items + " on this page)";
}

// Carries a result of the text-editing layer over to the session's error type. It takes the result
// by value so that both the value and the error can be moved out.
template <typename T>
std::expected<T, session::SessionError> lifted(std::expected<T, EditTextError> result) {
  if (!result) return std::unexpected(session::lift_error(std::move(result.error())));
  // An expected<void> holds no value to move, and the other branch would not compile for it; if
  // constexpr discards that branch.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

std::expected<std::vector<TextRunInfo>, session::SessionError> list_text_runs(session::SessionState& state,
                                                                              session::Handle handle,
                                                                              std::uint32_t page_index) {
  // The runs and the fonts are read in one read_document call, so both describe the same model.
  return session::read_document(
      state, handle, [&](const doc::DocModel& model) -> std::expected<std::vector<TextRunInfo>, session::SessionError> {
        auto runs = lifted(textedit::extract_text_runs(model, page_index));
        if (!runs) return std::unexpected(std::move(runs.error()));
        // Fetched once for the page and shared by all its runs.
        const textedit::FontMap fonts = textedit::page_font_map(model, page_index);
        std::vector<TextRunInfo> listed;
        listed.reserve(runs->size());
        // The position i is the number the edits later take as run_index. They extract the runs
        // again and count in the same order, so a listed index holds only while the page still
        // yields the same runs.
        for (std::size_t i = 0; i < runs->size(); ++i) listed.push_back(textedit::text_run_info((*runs)[i], i, fonts));
        return listed;
      });
}

std::expected<std::vector<ParagraphInfo>, session::SessionError> list_paragraphs(session::SessionState& state,
                                                                                 session::Handle handle,
                                                                                 std::uint32_t page_index) {
  return session::read_document(
      state, handle,
      [&](const doc::DocModel& model) -> std::expected<std::vector<ParagraphInfo>, session::SessionError> {
        auto found = lifted(textedit::detect_paragraphs(model, page_index));
        if (!found) return std::unexpected(std::move(found.error()));
        std::vector<ParagraphInfo> listed;
        // The position is what edit_paragraph and check_paragraph_edit expect as paragraph_index.
        for (std::size_t i = 0; i < found->size(); ++i) listed.push_back(textedit::paragraph_info((*found)[i], i));
        return listed;
      });
}

std::expected<std::vector<ImagePlacement>, session::SessionError> list_image_placements(session::SessionState& state,
                                                                                        session::Handle handle,
                                                                                        std::uint32_t page_index) {
  return session::read_document(
      state, handle,
      [&](const doc::DocModel& model) -> std::expected<std::vector<ImagePlacement>, session::SessionError> {
        auto content = doc::doc_page_content(model, page_index);
        // This error comes from the document layer, not the text-editing layer, so it cannot go
        // through lifted, which takes EditTextError only.
        if (!content) return std::unexpected(session::lift_error(std::move(content.error())));
        auto placed = lifted(textedit::collect_image_placements(*content, page_index));
        if (!placed) return std::unexpected(std::move(placed.error()));
        std::vector<ImagePlacement> listed;
        // The position is what move_image takes as placement_index, counted over the same
        // collected list.
        for (std::size_t i = 0; i < placed->size(); ++i)
          listed.push_back(textedit::image_placement_info((*placed)[i], i));
        return listed;
      });
}

namespace {

// The run the index names on the page as it is now, then the edit of it.
template <typename Edit>
std::expected<void, session::SessionError> on_run(doc::DocModel& model, std::uint32_t page_index,
                                                  std::uint64_t run_index, Edit edit) {
  // Extracted afresh from the model being edited: the caller has only an index, and the run with
  // its details must match the content that the edit will change.
  auto runs = lifted(textedit::extract_text_runs(model, page_index));
  if (!runs) return std::unexpected(std::move(runs.error()));
  // On a page without runs even index 0 is refused, so the subscript below stays within the
  // vector.
  if (run_index >= runs->size())
    return std::unexpected(session::SessionError::doc(out_of_range("run", run_index, runs->size(), "runs")));
  // The edit has to return std::expected<void, EditTextError>, since its lifted result becomes
  // this function's void result. The run it gets is a reference into the local vector and must not
  // be kept after the edit returns.
  return lifted(edit((*runs)[run_index]));
}

}  // namespace

// The read-only companion of edit_text_run: it finds the run by the same extraction and the same
// range check, then asks about the fonts for the new text instead of replacing anything. A bad
// index therefore gives the same message in both.
std::expected<NewTextFonts, session::SessionError> check_text_run_edit(session::SessionState& state,
                                                                       const EditTextRunRequest& request) {
  return session::read_document(
      state, request.handle, [&](const doc::DocModel& model) -> std::expected<NewTextFonts, session::SessionError> {
        auto runs = lifted(textedit::extract_text_runs(model, request.page_index));
        if (!runs) return std::unexpected(std::move(runs.error()));
        if (request.run_index >= runs->size())
          return std::unexpected(
              session::SessionError::doc(out_of_range("run", request.run_index, runs->size(), "runs")));
        return lifted(textedit::run_text_fonts(model, (*runs)[request.run_index], request.new_text));
      });
}

// Does for edit_paragraph what check_text_run_edit does for edit_text_run: same detection, same
// range check, and a const model that it cannot change.
std::expected<NewTextFonts, session::SessionError> check_paragraph_edit(session::SessionState& state,
                                                                        const EditParagraphRequest& request) {
  return session::read_document(
      state, request.handle, [&](const doc::DocModel& model) -> std::expected<NewTextFonts, session::SessionError> {
        auto found = lifted(textedit::detect_paragraphs(model, request.page_index));
        if (!found) return std::unexpected(std::move(found.error()));
        if (request.paragraph_index >= found->size())
          return std::unexpected(session::SessionError::doc(
              out_of_range("paragraph", request.paragraph_index, found->size(), "paragraphs")));
        return lifted(textedit::paragraph_text_fonts(model, (*found)[request.paragraph_index], request.new_text));
      });
}

std::expected<session::DocInfo, session::SessionError> edit_text_run(session::SessionState& state,
                                                                     session::Handle handle, std::uint32_t page_index,
                                                                     std::uint64_t run_index,
                                                                     const std::string& new_text) {
  return session::edit_document(state, handle, [&](doc::DocModel& model) {
    // Any refusal in on_run, a bad index as much as a failed replacement, becomes the result of
    // the edit callback.
    return on_run(model, page_index, run_index,
                  [&](const textedit::TextRun& run) { return textedit::replace_run_text(model, run, new_text); });
  });
}

std::expected<session::DocInfo, session::SessionError> move_text_run(session::SessionState& state,
                                                                     session::Handle handle, std::uint32_t page_index,
                                                                     std::uint64_t run_index, float dx, float dy) {
  return session::edit_document(state, handle, [&](doc::DocModel& model) {
    return on_run(model, page_index, run_index, [&](const textedit::TextRun& run) {
      // The offsets widen from float to double without loss, so the layer below gets exactly the
      // values the caller passed.
      return textedit::move_run_by_offset(model, run, static_cast<double>(dx), static_cast<double>(dy));
    });
  });
}

std::expected<session::DocInfo, session::SessionError> edit_paragraph(session::SessionState& state,
                                                                      session::Handle handle, std::uint32_t page_index,
                                                                      std::uint64_t paragraph_index,
                                                                      const std::string& new_text) {
  // The return type is spelled out because the body returns std::unexpected in some places and {}
  // in another, from which no common type can be deduced.
  return session::edit_document(state, handle, [&](doc::DocModel& model) -> std::expected<void, session::SessionError> {
    // Detection runs on the model under edit, so the index refers to the paragraphs as they stand
    // now, not to an earlier listing.
    auto found = lifted(textedit::detect_paragraphs(model, page_index));
    if (!found) return std::unexpected(std::move(found.error()));
    if (paragraph_index >= found->size())
      return std::unexpected(
          session::SessionError::doc(out_of_range("paragraph", paragraph_index, found->size(), "paragraphs")));
    auto rewritten = lifted(textedit::rewrite_paragraph(model, (*found)[paragraph_index], new_text));
    // Only the error goes on to the caller; whatever a successful rewrite yields is dropped, as
    // this edit answers void.
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    return {};
  });
}

std::expected<session::DocInfo, session::SessionError> move_image(session::SessionState& state, session::Handle handle,
                                                                  std::uint32_t page_index,
                                                                  std::uint64_t placement_index, float dx, float dy) {
  return session::edit_document(state, handle, [&](doc::DocModel& model) -> std::expected<void, session::SessionError> {
    auto content = doc::doc_page_content(model, page_index);
    if (!content) return std::unexpected(session::lift_error(std::move(content.error())));
    // Collects the placements in the same way as list_image_placements, which is what makes the
    // caller's placement_index point at the same image on an unchanged page.
    auto placed = lifted(textedit::collect_image_placements(*content, page_index));
    if (!placed) return std::unexpected(std::move(placed.error()));
    // The message counts "images" though it names a "placement" index: with two on the page, index
    // 2 is the first one refused.
    if (placement_index >= placed->size())
      return std::unexpected(
          session::SessionError::doc(out_of_range("placement", placement_index, placed->size(), "images")));
    return lifted(textedit::move_image_placement(model, (*placed)[placement_index], static_cast<double>(dx),
                                                 static_cast<double>(dy)));
  });
}

}  // namespace vellum::services
