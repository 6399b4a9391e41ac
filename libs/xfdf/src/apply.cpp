#include <algorithm>
#include <map>

#include "vellum/annot/annotation.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/xfdf/import.hpp"

namespace vellum::xfdf {

namespace {

// Notes arrive without a size of their own.
constexpr float kNoteFontSize = 11;

// The builder's input for the record's kind, or nothing for a kind that is not imported.
std::optional<annot::AnnotationInput> input_of(const XfdfAnnotation& a) {
  if (a.kind == "highlight") return annot::Highlight{quads_to_rects(a.coords)};
  if (a.kind == "underline") return annot::Underline{quads_to_rects(a.coords)};
  if (a.kind == "strikeout") return annot::StrikeOut{quads_to_rects(a.coords)};
  if (a.kind == "ink" && !a.ink.empty()) {
    annot::Ink ink;
    for (const Gesture& gesture : a.ink) ink.strokes.emplace_back(gesture.begin(), gesture.end());
    return ink;
  }
  if (a.kind == "freetext") return annot::FreeText{a.contents.value_or(""), kNoteFontSize};
  return std::nullopt;
}

// A sticky note stays one: its text goes in the pop-up, not onto the page.
bool is_note(const XfdfAnnotation& a) { return a.kind == "text"; }

// The record's annotation objects (its page's Annots left to the caller): a sticky note, or what
// the builder makes of its input.
std::expected<doc::ObjectRef, annot::AnnotError> build_record(doc::DocModel& model, const XfdfAnnotation& a,
                                                              std::optional<annot::AnnotationInput> input) {
  const util::Rect rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]};
  if (!input) return annot::build_note_objects(model, {rect, a.color, a.opacity, a.contents.value_or("")});
  return annot::build_annotation_objects(model,
                                         {rect, a.color, a.opacity, a.contents, std::nullopt, std::move(*input)});
}

}  // namespace

std::vector<util::Rect> quads_to_rects(std::span<const Quad> quads) {
  std::vector<util::Rect> rects;
  rects.reserve(quads.size());
  for (const Quad& q : quads) {
    rects.push_back(util::Rect{std::min({q[0], q[2], q[4], q[6]}), std::min({q[1], q[3], q[5], q[7]}),
                               std::max({q[0], q[2], q[4], q[6]}), std::max({q[1], q[3], q[5], q[7]})});
  }
  return rects;
}

std::expected<XfdfImportSummary, XfdfError> apply_xfdf_annotations(doc::DocModel& model,
                                                                   std::span<const XfdfAnnotation> annotations) {
  // The page tree is walked once: the records' pages are found in this list.
  const doc::PageLookup pages(model);
  if (pages.count() == 0) return std::unexpected(XfdfError::from_doc(doc::DocError::no_pages()));
  XfdfImportSummary summary;
  // Each page's new annotations join its Annots in one step at the end: appended one at a
  // time, every addition would copy the page's whole array again.
  std::map<std::uint32_t, std::vector<doc::ObjectRef>> added;
  for (const XfdfAnnotation& a : annotations) {
    if (a.page >= pages.count()) {
      ++summary.out_of_range;
      continue;
    }
    auto input = input_of(a);
    if (!input && !is_note(a)) {
      ++summary.skipped;
      continue;
    }
    auto [place, first] = added.try_emplace(a.page);
    // A page that cannot take annotations is reported where its first record stands.
    if (first) {
      if (auto listed = doc::doc_page_annotations(model, pages, a.page); !listed)
        return std::unexpected(XfdfError::from_annot(annot::AnnotError::from_doc(std::move(listed.error()))));
    }
    auto built = build_record(model, a, std::move(input));
    if (!built) return std::unexpected(XfdfError::from_annot(std::move(built.error())));
    place->second.push_back(*built);
    ++summary.imported;
  }
  for (const auto& [page, refs] : added) {
    if (auto appended = doc::doc_add_page_annotations(model, pages, page, refs); !appended)
      return std::unexpected(XfdfError::from_annot(annot::AnnotError::from_doc(std::move(appended.error()))));
  }
  return summary;
}

}  // namespace vellum::xfdf
