// redact_area: one rectangle of one page, from the content filter to the cover box, and what
// must leave the file with what the filter took out.
#include "vellum/redact/page.hpp"

#include <cmath>
#include <set>

#include "internal.hpp"
#include "prune.hpp"
#include "vellum/doc/content.hpp"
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
std::expected<pdf::Bytes, RedactError> strict_page_content(const doc::DocModel& model, std::uint32_t page_index) {
  auto streams = doc::doc_page_content_streams(model, page_index);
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

// "q", the rgb fill, the rectangle, "f", "Q": the cover box in the page's initial space.
pdf::Bytes cover_box(const Area& area, const Fill& fill) {
  const pdf::ContentOperation box[] = {
      pdf::op("q"),
      pdf::op("rg", {pdf::Object(fill[0]), pdf::Object(fill[1]), pdf::Object(fill[2])}),
      pdf::op("re", {pdf::Object::real(area.x0), pdf::Object::real(area.y0), pdf::Object::real(area.x1 - area.x0),
                     pdf::Object::real(area.y1 - area.y0)}),
      pdf::op("f"),
      pdf::op("Q"),
  };
  return pdf::encode_content(box);
}

// "q\n", the filtered content, "\nQ\n", the box. A Q the old content gives without a q of its
// own would pop the wrapper's q, and q's it leaves open would keep their transformation for the
// box: one more q per stray Q goes in front, and what is left open is closed before the Q.
pdf::Bytes wrapped(const ContentFilterResult& filtered, std::span<const std::uint8_t> content, const Area& area,
                   const Fill& fill) {
  pdf::Bytes out{'q', '\n'};
  for (std::uint32_t i = 0; i < filtered.stray_restores; ++i) out.insert(out.end(), {'q', '\n'});
  out.insert(out.end(), content.begin(), content.end());
  if (filtered.open_text_object) out.insert(out.end(), {'\n', 'E', 'T'});
  for (std::uint32_t i = 0; i < filtered.unclosed_saves; ++i) out.insert(out.end(), {'\n', 'Q'});
  out.insert(out.end(), {'\n', 'Q', '\n'});
  const pdf::Bytes box = cover_box(area, fill);
  out.insert(out.end(), box.begin(), box.end());
  return out;
}

// The property lists named by spans that lost something, cleaned into the page's own Properties.
std::expected<std::vector<std::int64_t>, RedactError> clean_named_spans(doc::DocModel& model, std::uint32_t page_index,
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
    if (auto set = doc::doc_set_page_resource(model, page_index, "Properties", name, cleaned); !set)
      return std::unexpected(RedactError::from_doc(set.error()));
  }
  return mcids;
}

void drop_alternate_text_of_owners(doc::DocModel& model, std::span<const doc::MarkedContent> marks) {
  for (pdf::ObjectRef element : doc::struct_elements_owning(model.document, marks)) {
    if (auto dict = doc::doc_dict_mut(model, element)) detail::drop_alternate_text(**dict);
  }
}

}  // namespace

Area normalised_area(const Area& area) {
  const auto [x0, x1] = ordered(area.x0, area.x1);
  const auto [y0, y1] = ordered(area.y0, area.y1);
  return {x0, y0, x1, y1};
}

std::expected<std::uint64_t, RedactError> redact_area(doc::DocModel& model, std::uint32_t page_index, Area area,
                                                      const Fill& fill) {
  area = normalised_area(area);
  if (!finite(area)) return std::unexpected(RedactError::not_finite());
  auto content = strict_page_content(model, page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  auto resources = doc::doc_page_resources(model, page_index);
  if (!resources) return std::unexpected(RedactError::from_doc(resources.error()));
  const pdf::ObjectRef page = doc::doc_page_list(model)[page_index];
  std::vector<std::pair<ResourcePlace, std::string>> vacated;
  for (const char* category : {"XObject", "Properties"}) {
    if (auto place = detail::page_resource_place(model.document, page, category)) vacated.emplace_back(*place, category);
  }

  const XObjectTable table = collect_page_xobjects(model, *resources);
  const FontWidthsMap fonts = detail::redaction_font_widths(model.document, *resources);
  auto filtered = filter_content_for_area(
      *content, area, [&](std::string_view name) { return lookup_xobject_info(table, name); }, fonts);
  if (!filtered) return std::unexpected(std::move(filtered.error()));
  std::uint64_t count = filtered->removed;

  Aftermath aftermath;
  std::vector<std::string> removal;
  std::map<pdf::ObjectRef, pdf::ObjectRef> replaced_forms;
  bool draws_changed = false;
  const XObjectScope scope{&*resources, &aftermath};
  for (const auto& [name, areas] : group_xobject_hits(filtered->xobject_hits)) {
    auto entry = table.find(name);
    if (entry == table.end()) {
      removal.push_back(name);
      continue;
    }
    auto redacted = redact_xobject(model, entry->second.object, areas, entry->second.kind, 0, scope);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    if (redacted->outcome == Outcome::CannotRedact) {
      removal.push_back(name);
    } else if (redacted->outcome == Outcome::Replaced) {
      if (auto set = doc::doc_set_page_resource(model, page_index, "XObject", name, redacted->object); !set)
        return std::unexpected(RedactError::from_doc(set.error()));
      if (entry->second.kind == XObjectKind::Form) replaced_forms.emplace(entry->second.object, redacted->object);
      count += redacted->removed;
      draws_changed = true;
    }
  }
  pdf::Bytes filtered_content = std::move(filtered->content);
  if (!removal.empty()) {
    auto without = remove_xobject_draws(filtered_content, removal);
    if (!without) return std::unexpected(std::move(without.error()));
    filtered_content = std::move(without->first);
    count += without->second;
    draws_changed = true;
  }
  draws_changed = draws_changed || filtered->removed_draws > 0 || !aftermath.vacated.empty();

  if (auto replaced = doc::doc_replace_page_content(model, page_index, wrapped(*filtered, filtered_content, area, fill));
      !replaced)
    return std::unexpected(RedactError::from_doc(replaced.error()));

  // Alternate text: of the spans that lost something, and of the structure elements they are.
  std::set<std::string> named;
  std::vector<doc::MarkedContent> marks;
  for (const AlteredSpan& span : filtered->altered_spans) {
    if (span.properties) named.insert(*span.properties);
    if (span.mcid) marks.push_back({page, std::nullopt, *span.mcid});
  }
  auto named_mcids = clean_named_spans(model, page_index, *resources, named);
  if (!named_mcids) return std::unexpected(std::move(named_mcids.error()));
  for (std::int64_t mcid : *named_mcids) marks.push_back({page, std::nullopt, mcid});
  for (const auto& [stream, mcid] : aftermath.stream_marks) marks.push_back({page, stream, mcid});
  drop_alternate_text_of_owners(model, marks);
  doc::repoint_struct_streams(model.document, page, replaced_forms);

  if (auto annotations = detail::remove_annotations_over(model, page_index, area); !annotations)
    return std::unexpected(std::move(annotations.error()));
  detail::remove_page_pictures(model, page);

  if (draws_changed || !named.empty()) {
    for (const char* category : {"XObject", "Properties"}) {
      if (auto place = detail::page_resource_place(model.document, page, category)) vacated.emplace_back(*place, category);
    }
    vacated.insert(vacated.end(), aftermath.vacated.begin(), aftermath.vacated.end());
    detail::drop_unused_resources(model, std::move(vacated));
  }
  return count;
}

}  // namespace vellum::redact
