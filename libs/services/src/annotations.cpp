/*
 * Lists, adds, deletes, strips and flattens the annotations of an open document, translating
 * between the session layer and the annotation library. Listings run inside read_document on a
 * const entry and turn the library's records into the service's own summaries. Changes run as
 * callbacks of edit_document or edit_document_with_summary, which hand them the model to alter.
 * Library errors become session errors of the kinds set in annot_errors.hpp, so that header has to
 * come before the first use of lift_error here.
 */
#include "vellum/services/annotations.hpp"

#include <cmath>

#include "annot_errors.hpp"
#include "vellum/annot/listing.hpp"
#include "vellum/annot/note_text.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::services {

namespace {

// No link stays no link. Any kind other than Uri is taken as a page link, so a kind added to
// doc::LinkTarget needs its own branch here.
std::optional<LinkTarget> link_of(const std::optional<doc::LinkTarget>& link) {
  if (!link) return std::nullopt;
  if (link->kind == doc::LinkTarget::Kind::Uri) return UriTarget{link->uri};
  return PageTarget{link->page_index};
}

// The number and generation pair is what delete_annotation takes to find the same annotation
// again.
AnnotationSummary summary_of(const annot::AnnotationInfo& info) {
  return AnnotationSummary{
      {info.id.number, info.id.generation}, info.subtype, info.rect, info.contents, link_of(info.link)};
}

bool finite(const util::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// The note's box, fitted to its text on the page. A requested rect that is not finite is kept,
// for the builder to refuse: fitted, it would land at the page's edge as if asked for.
std::expected<void, session::SessionError> fit_note(const doc::DocModel& model, std::uint32_t page_index,
                                                    annot::NewAnnotation& annotation) {
  // Null for every kind but free text; those keep the requested rect untouched.
  const auto* note = std::get_if<annot::FreeText>(&annotation.kind);
  if (!note || !finite(annotation.rect)) return {};
  // For a note, a page whose media box cannot be read ends the edit here, before build_annotation
  // is reached.
  auto box = doc::doc_page_media_box(model, page_index);
  if (!box) return std::unexpected(session::lift_error(std::move(box.error())));
  annotation.rect = annot::fit_free_text_rect(annotation.rect, *box, note->text, note->font_size);
  return {};
}

// The largest generation that the 16-bit field of an ObjectRef can hold.
constexpr std::uint32_t kMaxGeneration = 0xFFFF;

}  // namespace

namespace {

// One page's annotations, the page found in the entry's page tables.
std::expected<std::vector<AnnotationSummary>, session::SessionError> summaries_of_page(const session::DocEntry& entry,
                                                                                       std::uint32_t page_index) {
  // The page list and the numbers come from one set of tables for this document, so they agree
  // with each other.
  const session::PageTables& tables = entry.page_tables.of(entry.document);
  auto listed = annot::read_page_annotations(entry.document, tables.pages, tables.numbers, page_index);
  if (!listed) return std::unexpected(session::lift_error(std::move(listed.error())));
  std::vector<AnnotationSummary> out;
  out.reserve(listed->size());
  for (const annot::AnnotationInfo& info : *listed) out.push_back(summary_of(info));
  return out;
}

}  // namespace

std::expected<std::vector<AnnotationSummary>, session::SessionError> list_page_annotations(session::SessionState& state,
                                                                                           session::Handle handle,
                                                                                           std::uint32_t page_index) {
  return session::read_document(state, handle,
                                [&](const session::DocEntry& entry) { return summaries_of_page(entry, page_index); });
}

// Entry i of the result belongs to page first_page + i, and a page without annotations keeps its
// place as an empty list. A page_count of 0 gives an empty result as long as first_page is not
// past the page count.
std::expected<std::vector<std::vector<AnnotationSummary>>, session::SessionError> list_annotations(
    session::SessionState& state, session::Handle handle, std::uint32_t first_page, std::uint32_t page_count) {
  using PageLists = std::vector<std::vector<AnnotationSummary>>;
  // A single read_document call spans the whole range, so the pages are listed from the same
  // entry.
  return session::read_document(
      state, handle, [&](const session::DocEntry& entry) -> std::expected<PageLists, session::SessionError> {
        // The test below rules out a first_page past the end before it subtracts, so the
        // difference cannot wrap; adding page_count to first_page instead could overflow 32 bits.
        const std::uint32_t pages = entry.page_tables.of(entry.document).pages.count();
        // The range is checked before anything is listed, so a count past the pages costs nothing.
        if (first_page > pages || page_count > pages - first_page) {
          // The error names the first page that does not exist: with 5 pages, a request for 4 from
          // index 3 reports 5, and one starting at 7 reports 7.
          const std::uint32_t missing = first_page >= pages ? first_page : pages;
          return std::unexpected(
              session::lift_error(annot::AnnotError::from_doc(doc::DocError::page_out_of_range(missing, pages))));
        }
        PageLists out;
        out.reserve(page_count);
        for (std::uint32_t i = 0; i < page_count; ++i) {
          auto page = summaries_of_page(entry, first_page + i);
          // One unreadable page fails the whole call; the lists gathered so far are dropped.
          if (!page) return std::unexpected(std::move(page.error()));
          out.push_back(std::move(*page));
        }
        return out;
      });
}

std::expected<session::DocInfo, session::SessionError> add_annotation(session::SessionState& state,
                                                                      session::Handle handle, std::uint32_t page_index,
                                                                      annot::NewAnnotation annotation) {
  return session::edit_document(state, handle, [&](doc::DocModel& model) -> std::expected<void, session::SessionError> {
    // fit_note rewrites the rect, so it gets a copy and the requested annotation stays as it was
    // passed in.
    annot::NewAnnotation placed = annotation;
    if (auto fitted = fit_note(model, page_index, placed); !fitted) return fitted;
    // Built after the fitting, since the builder takes the rect as it finds it in placed.
    auto built = annot::build_annotation(model, page_index, placed);
    if (!built) return std::unexpected(session::lift_error(std::move(built.error())));
    return {};
  });
}

std::expected<session::DocInfo, session::SessionError> delete_annotation(session::SessionState& state,
                                                                         session::Handle handle,
                                                                         std::uint32_t page_index, std::uint32_t number,
                                                                         std::uint32_t generation) {
  // The generation is checked inside the callback, so an error edit_document raises before running
  // it is reported first.
  return session::edit_document(state, handle, [&](doc::DocModel& model) -> std::expected<void, session::SessionError> {
    // A reference holds 16 bits of generation: a larger one would name another annotation.
    if (generation > kMaxGeneration) {
      return std::unexpected(session::SessionError::annot("annotation (" + util::format_uint(number) + ", " +
                                                          util::format_uint(generation) +
                                                          ") is not on the given page's /Annots array"));
    }
    // The cast loses nothing after the check above; without it, generation 65536 would turn into 0
    // and match a different reference.
    const doc::ObjectRef ref{number, static_cast<std::uint16_t>(generation)};
    auto removed = annot::remove_annotation(model, page_index, ref);
    if (!removed) return std::unexpected(session::lift_error(std::move(removed.error())));
    return {};
  });
}

std::expected<std::pair<session::DocInfo, annot::MarkupRemovalSummary>, session::SessionError> remove_markup(
    session::SessionState& state, session::Handle handle) {
  // The callback returns the library's result as it is, leaving both the summary and the error's
  // conversion to edit_document_with_summary.
  return edit_document_with_summary(state, handle,
                                    [](doc::DocModel& model) { return annot::remove_markup_annotations(model); });
}

std::expected<std::pair<session::DocInfo, annot::FlattenSummary>, session::SessionError> flatten(
    session::SessionState& state, session::Handle handle, annot::FlattenOptions options) {
  // Works as remove_markup does, with the options captured by reference because they are needed
  // only during this call.
  return edit_document_with_summary(state, handle,
                                    [&](doc::DocModel& model) { return annot::flatten_into_content(model, options); });
}

}  // namespace vellum::services
