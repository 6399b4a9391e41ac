// Annotate mode: adding the seven kinds, deleting any annotation, the page's annotation list,
// and the two document-wide changes of markup (removal, flattening). The request's annotation
// input reaches the builder variant for variant, its numbers unchanged; every edit is an
// incremental update under a new handle.

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "table.hpp"
#include "vellum/records/annotations.hpp"
#include "vellum/services/annotations.hpp"

namespace vellum::commands {

namespace {

using std::uint32_t;
using std::uint64_t;

// Keeps the order of the quads, one rectangle for each; an empty list gives an empty list and is
// not refused here.
std::vector<util::Rect> rects_of(const std::vector<records::Rect>& quads) {
  std::vector<util::Rect> out;
  out.reserve(quads.size());
  for (const records::Rect& q : quads) out.push_back(util::Rect::from_array(q));
  return out;
}

// Picks the builder's kind from the alternative the request holds. std::visit needs an overload
// for every alternative, all with the same return type, so a kind added to the record does not
// compile until Convert handles it.
annot::AnnotationInput input_of(records::AnnotationInput input) {
  struct Convert {
    annot::AnnotationInput operator()(records::HighlightInput& h) const { return annot::Highlight{rects_of(h.quads)}; }
    annot::AnnotationInput operator()(records::UnderlineInput& u) const { return annot::Underline{rects_of(u.quads)}; }
    annot::AnnotationInput operator()(records::StrikeOutInput& s) const { return annot::StrikeOut{rects_of(s.quads)}; }
    annot::AnnotationInput operator()(records::FreeTextInput& f) const {
      return annot::FreeText{std::move(f.text), f.font_size};
    }
    annot::AnnotationInput operator()(records::InkInput& ink) const { return annot::Ink{std::move(ink.strokes)}; }
    annot::AnnotationInput operator()(records::SquareInput& s) const { return annot::Square{s.line_width, s.fill}; }
    annot::AnnotationInput operator()(records::CircleInput& c) const { return annot::Circle{c.line_width, c.fill}; }
  };
  // Visited as an lvalue because the overloads take non-const references: this lets them move the
  // text and the strokes out of the by-value copy.
  return std::visit(Convert{}, input.value);
}

// Only contents, modified and annotation are moved from, so handle and page_index are still good
// to read in the call below.
auto add_annotation_cmd(const Invocation& in, records::AddAnnotationRequest request) {
  annot::NewAnnotation annotation{util::Rect::from_array(request.rect),
                                  request.color,
                                  request.opacity,
                                  std::move(request.contents),
                                  std::move(request.modified),
                                  input_of(std::move(request.annotation))};
  return services::add_annotation(in.state(), request.handle, request.page_index, std::move(annotation));
}

auto delete_annotation_cmd(const Invocation& in, records::DeleteAnnotationRequest request) {
  return services::delete_annotation(in.state(), request.handle, request.page_index, request.annotation_id[0],
                                     request.annotation_id[1]);
}

// A session error passes through transformed unchanged and becomes the rejection in answer_of; the
// lambda runs only on success.
auto remove_markup_cmd(const Invocation& in, records::RemoveMarkupRequest request) {
  return transformed(
      services::remove_markup(in.state(), request.handle),
      [](std::pair<session::DocInfo, annot::MarkupRemovalSummary> done) {
        return records::RemoveMarkupResult{std::move(done.first), done.second.annotations, done.second.layers};
      });
}

auto flatten_document_cmd(const Invocation& in, records::FlattenDocumentRequest request) {
  return transformed(services::flatten(in.state(), request.handle,
                                       {.annotations = request.annotations, .form_fields = request.form_fields}),
                     [](std::pair<session::DocInfo, annot::FlattenSummary> done) {
                       return records::FlattenResult{std::move(done.first), done.second.flattened, done.second.skipped,
                                                     done.second.popups_removed};
                     });
}

// Keys bind by position to the parameters after the call or session: {"handle": 7, "firstPage":
// 10, "pageCount": 5} reaches list_annotations as 7, 10, 5. A wrong number of keys stops the
// build, but two swapped keys of the same type compile and bind the wrong values.
constexpr CommandEntry kAnnotationCommands[] = {
    command<&add_annotation_cmd>("add_annotation_cmd", {"request"}),
    command<&delete_annotation_cmd>("delete_annotation_cmd", {"request"}),
    command<&services::list_page_annotations>("list_page_annotations", {"handle", "pageIndex"}),
    command<&services::list_annotations>("list_annotations_cmd", {"handle", "firstPage", "pageCount"}),
    command<&remove_markup_cmd>("remove_markup_cmd", {"request"}),
    command<&flatten_document_cmd>("flatten_document_cmd", {"request"}),
};

}  // namespace

// The span views a static array, so pointers to its entries stay good for background tasks. The
// entries are not sorted by name, which the binary search in find_command relies on, so this span
// cannot be handed to it as it is.
std::span<const CommandEntry> annotation_commands() { return kAnnotationCommands; }

}  // namespace vellum::commands
