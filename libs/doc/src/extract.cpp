// Extract and split: the source is parsed, cut down in place to the chosen pages and written
// out whole, without the objects nothing reaches any more.

#include <algorithm>
#include <iterator>
#include <vector>

#include "page_helpers.hpp"
#include "pages_source.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/destinations.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/name_tree.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {
namespace {

bool names_gone_page(const pdf::Document& doc, const pdf::Object& dest, const PagesRefSet& gone) {
  auto page = destination_page_ref(doc, dest);
  return page && gone.contains(*page);
}

// True when a reference to a page left out sits anywhere in the value.
bool mentions(const pdf::Object& value, const PagesRefSet& gone) {
  if (auto ref = value.as_reference()) return gone.contains(*ref);
  if (const pdf::Array* array = value.as_array())
    return std::any_of(array->begin(), array->end(), [&](const pdf::Object& item) { return mentions(item, gone); });
  if (const pdf::Dictionary* dict = value.dict_or_stream_dict())
    for (std::size_t i = 0; i < dict->size(); ++i)
      if (mentions(dict->value_at(i), gone)) return true;
  return false;
}

// Every reference to a page left out becomes null, wherever it sits.
void null_references(pdf::Object& value, const PagesRefSet& gone) {
  if (auto ref = value.as_reference()) {
    if (gone.contains(*ref)) value = pdf::Object();
  } else if (pdf::Array* array = value.as_array_mut()) {
    for (pdf::Object& item : *array) null_references(item, gone);
  } else if (pdf::Dictionary* dict = value.dict_or_stream_dict_mut()) {
    for (std::size_t i = 0; i < dict->size(); ++i) null_references(dict->value_at_mut(i), gone);
  }
}

// The old-style Dests dictionary without the names of pages left out.
void prune_dests_dictionary(pdf::Document& doc, pdf::Dictionary& catalog, const PagesRefSet& gone) {
  pdf::Dictionary* dests = catalog.dict_at_mut(doc, "Dests");
  if (!dests) return;
  std::vector<std::string> drop;
  for (std::size_t i = 0; i < dests->size(); ++i)
    if (names_gone_page(doc, dests->value_at(i), gone)) drop.push_back(dests->keys()[i]);
  for (const std::string& key : drop) dests->remove(key);
}

// Cuts the model down to the chosen pages and writes it out.
std::expected<pdf::Bytes, PagesError> extract_from(DocModel model, std::span<const std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(PagesError::no_pages_selected());
  pdf::Document& doc = model.document;
  const std::vector<ObjectRef> pages = doc_page_list(model);
  std::vector<ObjectRef> selected;
  selected.reserve(indices.size());
  for (std::uint32_t index : indices) {
    if (index >= pages.size())
      return std::unexpected(PagesError::page_out_of_range(index, static_cast<std::uint32_t>(pages.size())));
    selected.push_back(pages[index]);
  }
  const std::optional<ObjectRef> root = doc.root_ref();
  if (!root) return std::unexpected(PagesError::no_pages_root());
  auto catalog = doc_dict(model, *root);
  if (!catalog) return std::unexpected(pages_error_from(catalog.error()));
  const std::optional<ObjectRef> tree = catalog->ref_at("Pages");
  if (!tree) return std::unexpected(PagesError::no_pages_root());

  // Every page becomes a direct child of the root, so each first takes what it inherited.
  PagesRefSet kept_pages(selected.begin(), selected.end());
  for (ObjectRef page : kept_pages)
    if (auto copied = copy_inherited_attributes_onto_page(model, page); !copied)
      return std::unexpected(pages_error_from(copied.error()));

  // A page chosen again is a copy under a new number: one object must not sit twice in Kids.
  // The copy shares contents and resources; annotations and structure belong to the first.
  std::vector<ObjectRef> kids;
  PagesRefSet placed;
  for (ObjectRef page : selected) {
    if (placed.insert(page).second) {
      kids.push_back(page);
      continue;
    }
    auto copy = doc_dict(model, page);
    if (!copy) return std::unexpected(pages_error_from(copy.error()));
    copy->remove("Annots");
    copy->remove("StructParents");
    kids.push_back(doc_add_object(model, pdf::Object(std::move(*copy))));
  }
  for (ObjectRef page : kids) {
    auto dict = doc_dict_mut(model, page);
    if (!dict) return std::unexpected(pages_error_from(dict.error()));
    (*dict)->set("Parent", pdf::Object(*tree));
  }
  auto tree_dict = doc_dict(model, *tree);
  if (!tree_dict) return std::unexpected(pages_error_from(tree_dict.error()));
  tree_dict->set("Kids", pdf::Object(references_as_objects(kids)));
  tree_dict->set("Count", pdf::Object(static_cast<std::int64_t>(kids.size())));
  doc_set_object(model, *tree, pdf::Object(std::move(*tree_dict)));

  // The form keeps the fields with a widget among the kept pages' annotations.
  PagesRefSet widgets;
  for (ObjectRef page : kept_pages) {
    const pdf::Object* object = doc.follow(page);
    const pdf::Array* annots = object && object->as_dict() ? object->as_dict()->array_at(doc, "Annots") : nullptr;
    if (annots) std::ranges::copy(references_in(*annots), std::inserter(widgets, widgets.end()));
  }
  keep_fields_with_widgets(doc, widgets);

  // What would keep the pages left out in the file: the outline, the structure tree, named
  // destinations and any other reference to them.
  PagesRefSet gone;
  for (ObjectRef page : pages)
    if (!kept_pages.contains(page)) gone.insert(page);
  if (pdf::Dictionary* cat = catalog_mut(doc)) {
    for (const char* key : {"Outlines", "StructTreeRoot", "MarkInfo"}) cat->remove(key);
    prune_dests_dictionary(doc, *cat, gone);
    pdf::Dictionary* names = cat->dict_at_mut(doc, "Names");
    if (pdf::Object* dests = names ? names->get_mut("Dests") : nullptr)
      remove_names_if(doc, *dests, [&](const pdf::Object& dest) { return names_gone_page(doc, dest, gone); });
    if (const pdf::Object* open = cat->get("OpenAction"); open && names_gone_page(doc, *open, gone))
      cat->remove("OpenAction");
  }
  if (!gone.empty()) {
    // Only the objects that name such a page are changed, so the rest stay shared with the source.
    std::vector<ObjectRef> naming;
    for (const auto& [ref, object] : doc.objects)
      if (mentions(object, gone)) naming.push_back(ref);
    for (ObjectRef ref : naming) null_references(*doc.objects.get_mut(ref), gone);
    pdf::Object trailer(std::move(doc.trailer));
    null_references(trailer, gone);
    doc.trailer = std::move(*trailer.as_dict_mut());
  }

  pdf::remove_unreachable(doc);
  auto written = pdf::write_full(doc);
  if (!written) return std::unexpected(PagesError::write(written.error().message()));
  return std::move(written->bytes);
}

}  // namespace

std::expected<pdf::Bytes, PagesError> extract_pages(std::span<const std::uint8_t> source,
                                                    std::span<const std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(PagesError::no_pages_selected());
  auto model = parse_pages_source(source);
  if (!model) return std::unexpected(model.error());
  return extract_from(std::move(*model), indices);
}

std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(std::span<const std::uint8_t> source,
                                                                    const SplitPlan& plan) {
  if (plan.empty()) return std::unexpected(PagesError::no_pages_selected());
  auto model = parse_pages_source(source);
  if (!model) return std::unexpected(model.error());
  std::vector<pdf::Bytes> parts;
  parts.reserve(plan.size());
  for (const PageGroup& group : plan) {
    auto part = extract_from(*model, group);  // a copy per part: stream data stays shared
    if (!part) return std::unexpected(part.error());
    parts.push_back(std::move(*part));
  }
  return parts;
}

}  // namespace vellum::doc
