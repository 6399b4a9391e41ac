// redact_area: one rectangle of one page, from the content filter to the cover box, and what
// must leave the file with what the filter took out.
#include "vellum/redact/page.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "internal.hpp"
#include "prune.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_attributes.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/doc/struct_tree.hpp"
#include "vellum/redact/xobjects.hpp"

namespace vellum::redact {

namespace {

using Outcome = XObjectRedaction::Outcome;

std::pair<double, double> ordered(double a, double b) {
  if (std::isnan(a)) a = b;
  if (std::isnan(b)) b = a;
  return {std::fmin(a, b), std::fmax(a, b)};
}

bool finite(const Area& a) {
  return std::isfinite(a.x0) && std::isfinite(a.y0) && std::isfinite(a.x1) && std::isfinite(a.y1);
}

// The page's content streams decoded and joined. Bytes that their filters cannot undo are not
// content: filtering them would keep whatever they hold.
std::expected<pdf::Bytes, RedactError> strict_page_content(const doc::DocModel& model, const doc::PageLookup& pages,
                                                           std::uint32_t page_index) {
  auto streams = doc::doc_page_content_streams(model, pages, page_index);
  if (!streams) return std::unexpected(RedactError::from_doc(streams.error()));
  pdf::Bytes content;
  for (std::size_t i = 0; i < streams->size(); ++i) {
    auto data = detail::decoded_stream(model, (*streams)[i]);
    if (!data) return std::unexpected(RedactError::decode(data.error()));
    if (i > 0) content.push_back('\n');
    content.insert(content.end(), data->begin(), data->end());
  }
  return content;
}

// For each area, "q", the rgb fill, the rectangle, "f", "Q": the cover boxes in the page's
// initial space, in the areas' order.
pdf::Bytes cover_boxes(std::span<const Area> areas, const Fill& fill) {
  std::vector<pdf::ContentOperation> boxes;
  boxes.reserve(areas.size() * 5);
  for (const Area& area : areas) {
    boxes.push_back(pdf::op("q"));
    boxes.push_back(pdf::op("rg", {pdf::Object(fill[0]), pdf::Object(fill[1]), pdf::Object(fill[2])}));
    boxes.push_back(pdf::op("re", {pdf::Object::real(area.x0), pdf::Object::real(area.y0),
                                   pdf::Object::real(area.x1 - area.x0), pdf::Object::real(area.y1 - area.y0)}));
    boxes.push_back(pdf::op("f"));
    boxes.push_back(pdf::op("Q"));
  }
  return pdf::encode_content(boxes);
}

// "q\n", the filtered content, "\nQ\n", the boxes. A Q the old content gives without a q of
// its own would pop the wrapper's q, and q's it leaves open would keep their transformation
// for the boxes: one more q per stray Q goes in front, and what is left open is closed before
// the Q.
pdf::Bytes wrapped(const ContentFilterResult& filtered, std::span<const std::uint8_t> content,
                   std::span<const Area> areas, const Fill& fill) {
  pdf::Bytes out{'q', '\n'};
  for (std::uint32_t i = 0; i < filtered.stray_restores; ++i) out.insert(out.end(), {'q', '\n'});
  out.insert(out.end(), content.begin(), content.end());
  if (filtered.open_text_object) out.insert(out.end(), {'\n', 'E', 'T'});
  for (std::uint32_t i = 0; i < filtered.unclosed_saves; ++i) out.insert(out.end(), {'\n', 'Q'});
  out.insert(out.end(), {'\n', 'Q', '\n'});
  const pdf::Bytes boxes = cover_boxes(areas, fill);
  out.insert(out.end(), boxes.begin(), boxes.end());
  return out;
}

// The property lists named by spans that lost something, cleaned into the page's own Properties.
std::expected<std::vector<std::int64_t>, RedactError> clean_named_spans(doc::DocModel& model,
                                                                        const doc::PageLookup& pages,
                                                                        std::uint32_t page_index,
                                                                        const pdf::Dictionary& resources,
                                                                        const std::set<std::string>& names) {
  std::vector<std::int64_t> mcids;
  const pdf::Dictionary* properties = resources.dict_at(model.document, "Properties");
  for (const std::string& name : names) {
    const pdf::Dictionary* list = properties ? properties->dict_at(model.document, name) : nullptr;
    if (!list) continue;
    pdf::Dictionary copy = *list;
    if (auto mcid = copy.integer_at(model.document, "MCID")) mcids.push_back(*mcid);
    detail::drop_alternate_text(copy);
    const pdf::ObjectRef cleaned = doc::doc_add_object(model, pdf::Object(std::move(copy)));
    if (auto set = doc::doc_set_page_resource(model, pages, page_index, "Properties", name, cleaned); !set)
      return std::unexpected(RedactError::from_doc(set.error()));
  }
  return mcids;
}

// What the pages of one call leave for its end, done once for all of them: the structure
// elements whose alternate text goes, and the resource dictionaries whose unused names go.
struct Leftovers {
  std::vector<doc::MarkedContent> marks;
  std::vector<std::pair<ResourcePlace, std::string>> vacated;
  bool prune = false;
  std::map<std::uint32_t, std::vector<WholeRemoval>> removed_whole;  // by page
};

// The page's MediaBox (inherited), what its content is clipped to from the start.
std::optional<Area> media_box(const doc::DocModel& model, pdf::ObjectRef page) {
  auto box = doc::inherited_page_attribute(model, page, "MediaBox");
  if (!box) return std::nullopt;
  const pdf::Array* values = model.document.resolve(*box).as_array();
  if (!values || values->size() != 4) return std::nullopt;
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = model.document.resolve((*values)[i]).as_number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    v[i] = *n;
  }
  return normalised_area({v[0], v[1], v[2], v[3]});
}

// What a page's filter pass read and answered, before anything of the page changes: its
// resources, the places of the categories a removal may leave unused, its XObjects and the
// filtered content. Values only, nothing pointing into the model, so it stays right while
// other pages are written.
struct FilteredPage {
  pdf::ObjectRef page;
  pdf::Dictionary resources;
  std::vector<std::pair<ResourcePlace, std::string>> vacated;
  bool paints_patterns = false;  // the page draws from patterns or shadings a removal may leave unused
  XObjectTable table;
  ContentFilterResult filtered;
};

// The page's content filtered against its areas. Reads the model and changes nothing, so pages
// may be filtered side by side; nothing another page's redaction writes is read here (a page
// changes only its own dictionary and adds objects).
std::expected<FilteredPage, RedactError> filter_page(const doc::DocModel& model, const doc::PageLookup& pages,
                                                     std::uint32_t page_index, std::span<const Area> areas) {
  auto page_ref = pages.page(page_index);
  if (!page_ref) return std::unexpected(RedactError::from_doc(page_ref.error()));
  FilteredPage out;
  out.page = *page_ref;
  auto content = strict_page_content(model, pages, page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  auto resources = doc::doc_page_resources(model, pages, page_index);
  if (!resources) return std::unexpected(RedactError::from_doc(resources.error()));
  out.resources = std::move(*resources);
  for (const char* category : detail::kPrunedCategories) {
    auto place = detail::page_resource_place(model.document, out.page, category);
    if (!place) continue;
    out.vacated.emplace_back(*place, category);
    const std::string_view name = category;
    if (name == "Pattern" || name == "Shading") out.paints_patterns = true;
  }
  out.table = collect_page_xobjects(model, out.resources);
  const FontWidthsMap fonts = detail::redaction_font_widths(model.document, out.resources);
  const FilterResources lookups =
      detail::resource_lookups(model, out.resources, out.table, fonts, media_box(model, out.page));
  auto filtered = filter_content(*content, areas, lookups);
  if (!filtered) return std::unexpected(std::move(filtered.error()));
  out.filtered = std::move(*filtered);
  return out;
}

// One page with all of its areas, after its filter pass: one new content stream, the XObjects
// and resources it draws redacted inside, and what must leave the file with what went.
std::expected<std::uint64_t, RedactError> write_filtered_page(doc::DocModel& model, const doc::PageLookup& pages,
                                                              std::uint32_t page_index, std::span<const Area> areas,
                                                              const Fill& fill, FilteredPage& prepared,
                                                              Leftovers& leftovers) {
  const pdf::ObjectRef page = prepared.page;
  const XObjectTable& table = prepared.table;
  const pdf::Dictionary* const resources = &prepared.resources;
  std::vector<std::pair<ResourcePlace, std::string>>& vacated = prepared.vacated;
  const bool paints_patterns = prepared.paints_patterns;
  ContentFilterResult* const filtered = &prepared.filtered;
  std::uint64_t count = filtered->removed;
  std::vector<WholeRemoval>& whole = leftovers.removed_whole[page_index];
  whole.insert(whole.end(), filtered->removed_whole.begin(), filtered->removed_whole.end());

  Aftermath aftermath;
  std::vector<std::string> removal;
  std::map<pdf::ObjectRef, pdf::ObjectRef> replaced_forms;
  bool draws_changed = false;
  const XObjectScope scope{&*resources, &aftermath};
  for (const auto& [name, group] : group_xobject_hits(filtered->xobject_hits)) {
    const auto copy_of = filtered->xobject_copies.find(name);
    const bool own_name = copy_of != filtered->xobject_copies.end();
    auto entry = table.find(own_name ? copy_of->second : name);
    if (entry == table.end()) {
      removal.push_back(name);
      continue;
    }
    auto redacted = redact_xobject(model, entry->second.object, group, entry->second.kind, 0, scope);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    if (own_name && redacted->outcome == Outcome::Unchanged) {
      // The renamed draw still draws the XObject as it was.
      if (auto set = doc::doc_set_page_resource(model, pages, page_index, "XObject", name, entry->second.object); !set)
        return std::unexpected(RedactError::from_doc(set.error()));
      draws_changed = true;
    }
    whole.insert(whole.end(), redacted->removed_whole.begin(), redacted->removed_whole.end());
    if (redacted->outcome == Outcome::CannotRedact) {
      // Covered in part (a draw inside an area goes in the filter): all of it goes.
      removal.push_back(name);
      whole.push_back(entry->second.kind == XObjectKind::Image ? WholeRemoval::Image : WholeRemoval::Form);
    } else if (redacted->outcome == Outcome::Replaced) {
      if (auto set = doc::doc_set_page_resource(model, pages, page_index, "XObject", name, redacted->object); !set)
        return std::unexpected(RedactError::from_doc(set.error()));
      if (entry->second.kind == XObjectKind::Form) replaced_forms.emplace(entry->second.object, redacted->object);
      count += redacted->removed;
      draws_changed = true;
    }
  }
  // Pattern cells and soft masks redacted inside, Type3 glyph procedures dropped.
  detail::ResourceTally tally;
  auto repointed = detail::redact_resource_hits(model, *resources, *filtered, 0, scope, tally);
  if (!repointed) return std::unexpected(std::move(repointed.error()));
  count += tally.count;
  whole.insert(whole.end(), tally.removed_whole.begin(), tally.removed_whole.end());
  for (const detail::Repointed& entry : *repointed) {
    if (auto set = doc::doc_set_page_resource(model, pages, page_index, entry.category, entry.name, entry.object); !set)
      return std::unexpected(RedactError::from_doc(set.error()));
    draws_changed = true;
  }
  pdf::Bytes filtered_content = std::move(filtered->content);
  if (!removal.empty()) {
    auto without = remove_xobject_draws(filtered_content, removal);
    if (!without) return std::unexpected(std::move(without.error()));
    filtered_content = std::move(without->first);
    count += without->second;
    draws_changed = true;
  }
  draws_changed = draws_changed || filtered->removed_draws > 0 || !aftermath.vacated.empty() ||
                  (paints_patterns && filtered->removed > 0);

  if (auto replaced =
          doc::doc_replace_page_content(model, pages, page_index, wrapped(*filtered, filtered_content, areas, fill));
      !replaced)
    return std::unexpected(RedactError::from_doc(replaced.error()));

  // Alternate text: of the spans that lost something, and of the structure elements they are.
  std::set<std::string> named;
  for (const AlteredSpan& span : filtered->altered_spans) {
    if (span.properties) named.insert(*span.properties);
    if (span.mcid) leftovers.marks.push_back({page, std::nullopt, *span.mcid});
  }
  auto named_mcids = clean_named_spans(model, pages, page_index, *resources, named);
  if (!named_mcids) return std::unexpected(std::move(named_mcids.error()));
  for (std::int64_t mcid : *named_mcids) leftovers.marks.push_back({page, std::nullopt, mcid});
  for (const auto& [stream, mcid] : aftermath.stream_marks) leftovers.marks.push_back({page, stream, mcid});
  doc::repoint_struct_streams(model.document, page, replaced_forms);
  detail::remove_page_pictures(model, page);

  if (draws_changed || !named.empty()) {
    for (const char* category : detail::kPrunedCategories) {
      if (auto place = detail::page_resource_place(model.document, page, category))
        vacated.emplace_back(*place, category);
    }
    leftovers.vacated.insert(leftovers.vacated.end(), vacated.begin(), vacated.end());
    leftovers.vacated.insert(leftovers.vacated.end(), aftermath.vacated.begin(), aftermath.vacated.end());
    leftovers.prune = true;
  }
  return count;
}

// A page's filter pass as filter_pages_side_by_side leaves it: its answer, or what it threw.
struct FilterOutcome {
  std::optional<std::expected<FilteredPage, RedactError>> filtered;
  std::exception_ptr thrown;
};

// Filters each page of the group into out (in the group's order) on up to kFilterThreads
// threads side by side, the calling one among them; where no other thread can be started, the
// calling one filters them all.
void filter_pages_side_by_side(const doc::DocModel& model, const doc::PageLookup& pages,
                               std::span<const std::pair<std::uint32_t, std::vector<Area>>> group,
                               std::vector<FilterOutcome>& out) {
  out.clear();
  out.resize(group.size());
  std::atomic<std::size_t> next{0};
  const auto filter_next = [&] {
    for (std::size_t k = next++; k < group.size(); k = next++) {
      try {
        out[k].filtered.emplace(filter_page(model, pages, group[k].first, group[k].second));
      } catch (...) {
        out[k].thrown = std::current_exception();
      }
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min({kFilterThreads, group.size(), cores}) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(filter_next);
    } catch (const std::system_error&) {
      break;
    }
  }
  filter_next();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

Area normalised_area(const Area& area) {
  const auto [x0, x1] = ordered(area.x0, area.x1);
  const auto [y0, y1] = ordered(area.y0, area.y1);
  return {x0, y0, x1, y1};
}

std::expected<std::uint64_t, RedactError> redact_area(doc::DocModel& model, std::uint32_t page_index, Area area,
                                                      const Fill& fill) {
  const PageArea one{page_index, area};
  return redact_areas(model, std::span<const PageArea>(&one, 1), fill);
}

std::expected<std::uint64_t, RedactError> redact_areas(doc::DocModel& model, std::span<const PageArea> areas,
                                                       const Fill& fill) {
  auto report = redact_areas_reporting(model, areas, fill);
  if (!report) return std::unexpected(std::move(report.error()));
  return report->count;
}

std::expected<RedactionReport, RedactError> redact_areas_reporting(doc::DocModel& model,
                                                                   std::span<const PageArea> areas, const Fill& fill) {
  // The areas of each page, the pages in the order they first come, the areas in theirs.
  std::vector<std::pair<std::uint32_t, std::vector<Area>>> by_page;
  std::unordered_map<std::uint32_t, std::size_t> slot;
  for (const PageArea& given : areas) {
    const Area area = normalised_area(given.area);
    if (!finite(area)) return std::unexpected(RedactError::not_finite());
    auto [at, added] = slot.try_emplace(given.page_index, by_page.size());
    if (added) by_page.push_back({given.page_index, {}});
    by_page[at->second].second.push_back(area);
  }

  const doc::PageLookup pages(model);
  Leftovers leftovers;
  std::uint64_t count = 0;
  // The pages are filtered a batch at a time side by side, the model only read meanwhile, then
  // written one after the other in their order, each as if filtered just before: a page's
  // writing changes only its own dictionary and adds objects, which no other page's filter
  // reads, and the page list holds each page object once.
  std::vector<FilterOutcome> batch;
  for (std::size_t first = 0; first < by_page.size(); first += kFilterBatchPages) {
    const std::size_t size = std::min(kFilterBatchPages, by_page.size() - first);
    filter_pages_side_by_side(model, pages, std::span(by_page).subspan(first, size), batch);
    for (std::size_t k = 0; k < size; ++k) {
      const auto& [page_index, page_areas] = by_page[first + k];
      if (batch[k].thrown) std::rethrow_exception(batch[k].thrown);
      std::expected<FilteredPage, RedactError>& prepared = *batch[k].filtered;
      if (!prepared) return std::unexpected(std::move(prepared.error()));
      auto done = write_filtered_page(model, pages, page_index, page_areas, fill, *prepared, leftovers);
      if (!done) return std::unexpected(std::move(done.error()));
      count += *done;
    }
  }

  std::vector<detail::AnnotationAreas> over;
  for (const auto& [page_index, page_areas] : by_page) over.push_back({page_index, page_areas});
  if (auto annotations = detail::remove_annotations_over(model, pages, over); !annotations)
    return std::unexpected(std::move(annotations.error()));
  detail::remove_packet_thumbnails(model);
  for (pdf::ObjectRef element : doc::struct_elements_owning(model.document, leftovers.marks)) {
    if (auto dict = doc::doc_dict_mut(model, element)) detail::drop_alternate_text(**dict);
  }
  if (leftovers.prune) detail::drop_unused_resources(model, pages, std::move(leftovers.vacated));
  RedactionReport report;
  report.count = count;
  for (const auto& [page_index, kinds] : leftovers.removed_whole) {
    for (WholeRemoval kind : kinds) report.removed_whole.push_back({page_index, kind});
  }
  return report;
}

}  // namespace vellum::redact
