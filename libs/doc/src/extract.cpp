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
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {
namespace {

// The pages a part leaves out: pages of the source that the part does not keep.
struct GonePages {
  const PagesRefSet& pages;  // every page of the source
  const PagesRefSet& kept;
  bool contains(ObjectRef ref) const { return pages.contains(ref) && !kept.contains(ref); }
};

// What every part cut from one source shares, worked out once: its pages and which objects
// mention a page anywhere (the only ones a part may have to change for the pages it leaves out,
// beside those the cut itself changes).
struct CutSource {
  DocModel model;
  std::vector<ObjectRef> pages;
  PagesRefSet page_set;
  std::vector<ObjectRef> mentioning;
};

bool names_gone_page(const pdf::Document& doc, const pdf::Object& dest, const GonePages& gone) {
  auto page = destination_page_ref(doc, dest);
  return page && gone.contains(*page);
}

// True when a reference that `is_page` accepts sits anywhere in the value.
template <typename IsPage>
bool mentions(const pdf::Object& value, const IsPage& is_page) {
  if (auto ref = value.as_reference()) return is_page(*ref);
  if (const pdf::Array* array = value.as_array())
    return std::any_of(array->begin(), array->end(), [&](const pdf::Object& item) { return mentions(item, is_page); });
  if (const pdf::Dictionary* dict = value.dict_or_stream_dict())
    for (std::size_t i = 0; i < dict->size(); ++i)
      if (mentions(dict->value_at(i), is_page)) return true;
  return false;
}

// Every reference to a page left out becomes null, wherever it sits.
void null_references(pdf::Object& value, const GonePages& gone) {
  if (auto ref = value.as_reference()) {
    if (gone.contains(*ref)) value = pdf::Object();
  } else if (pdf::Array* array = value.as_array_mut()) {
    for (pdf::Object& item : *array) null_references(item, gone);
  } else if (pdf::Dictionary* dict = value.dict_or_stream_dict_mut()) {
    for (std::size_t i = 0; i < dict->size(); ++i) null_references(dict->value_at_mut(i), gone);
  }
}

// The old-style Dests dictionary without the names of pages left out.
void prune_dests_dictionary(pdf::Document& doc, pdf::Dictionary& catalog, const GonePages& gone) {
  pdf::Dictionary* dests = catalog.dict_at_mut(doc, "Dests");
  if (!dests) return;
  std::vector<std::string> drop;
  for (std::size_t i = 0; i < dests->size(); ++i)
    if (names_gone_page(doc, dests->value_at(i), gone)) drop.push_back(dests->keys()[i]);
  for (const std::string& key : drop) dests->remove(key);
}

std::expected<CutSource, PagesError> cut_source(DocModel model) {
  CutSource source;
  source.model = std::move(model);
  source.pages = doc_page_list(source.model);
  source.page_set = PagesRefSet(source.pages.begin(), source.pages.end());
  auto is_page = [&](ObjectRef ref) { return source.page_set.contains(ref); };
  for (const auto& [ref, object] : source.model.document.objects)
    if (mentions(object, is_page)) source.mentioning.push_back(ref);
  return source;
}

std::expected<CutSource, PagesError> cut_source(std::span<const std::uint8_t> bytes) {
  auto model = parse_pages_source(bytes);
  if (!model) return std::unexpected(model.error());
  return cut_source(std::move(*model));
}

// The objects of a part that may name a page it leaves out: those that named a page in the
// source, and those the cut changed or added (both tables are ordered alike, so one walk tells).
std::vector<ObjectRef> naming_candidates(const CutSource& source, const pdf::Document& part) {
  std::vector<ObjectRef> candidates = source.mentioning;
  const pdf::ObjectTable& before = source.model.document.objects;
  auto old = before.begin();
  for (auto it = part.objects.begin(); it != part.objects.end(); ++it) {
    while (old != before.end() && old.ref() < it.ref()) ++old;
    if (old == before.end() || old.ref() != it.ref() || !old.known_equal_to(it)) candidates.push_back(it.ref());
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

// Cuts a copy of the source's model down to the chosen pages, without the objects nothing
// reaches any more.
std::expected<DocModel, PagesError> cut(const CutSource& source, std::span<const std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(PagesError::no_pages_selected());
  DocModel model = source.model;  // a copy per part: the objects stay shared until changed
  pdf::Document& doc = model.document;
  const std::vector<ObjectRef>& pages = source.pages;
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
  const GonePages gone{source.page_set, kept_pages};
  if (pdf::Dictionary* cat = catalog_mut(doc)) {
    for (const char* key : {"Outlines", "StructTreeRoot", "MarkInfo"}) cat->remove(key);
    prune_dests_dictionary(doc, *cat, gone);
    pdf::Dictionary* names = cat->dict_at_mut(doc, "Names");
    if (pdf::Object* dests = names ? names->get_mut("Dests") : nullptr)
      remove_names_if(doc, *dests, [&](const pdf::Object& dest) { return names_gone_page(doc, dest, gone); });
    if (const pdf::Object* open = cat->get("OpenAction"); open && names_gone_page(doc, *open, gone))
      cat->remove("OpenAction");
  }
  if (kept_pages.size() < source.page_set.size()) {
    // Only the objects that name such a page are changed, so the rest stay shared with the source.
    auto is_gone = [&](ObjectRef ref) { return gone.contains(ref); };
    for (ObjectRef ref : naming_candidates(source, doc)) {
      const pdf::Object* object = doc.objects.get(ref);
      if (object && mentions(*object, is_gone)) null_references(*doc.objects.get_mut(ref), gone);
    }
    pdf::Object trailer(std::move(doc.trailer));
    null_references(trailer, gone);
    doc.trailer = std::move(*trailer.as_dict_mut());
  }

  pdf::remove_unreachable(doc);
  return model;
}

std::expected<pdf::Bytes, PagesError> written(const pdf::Document& doc) {
  auto file = pdf::write_full(doc);
  if (!file) return std::unexpected(PagesError::write(file.error().message()));
  return std::move(file->bytes);
}

// A part finished before it is written: its model made what loading the written cut would give
// (in memory where that can be promised, else by writing and loading it) and handed to finish.
std::optional<pdf::Bytes> finished(DocModel part, std::size_t index, const PartFinish& finish) {
  if (pdf::reread_after_full_write(part.document)) {
    part.base = part.document;
    return finish(std::move(part), index);
  }
  auto first = pdf::write_full(part.document);
  if (!first) return finish(std::unexpected(DocError::write(first.error().message())), index);
  return finish(doc_load_shared(pdf::FileBytes(std::move(first->bytes))), index);
}

}  // namespace

std::expected<pdf::Bytes, PagesError> extract_pages(std::span<const std::uint8_t> source,
                                                    std::span<const std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(PagesError::no_pages_selected());
  auto prepared = cut_source(source);
  if (!prepared) return std::unexpected(prepared.error());
  auto part = cut(*prepared, indices);
  if (!part) return std::unexpected(part.error());
  return written(part->document);
}

std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(std::span<const std::uint8_t> source,
                                                                    const SplitPlan& plan) {
  return split_into_parts(source, plan, {});
}

namespace {

std::expected<std::vector<pdf::Bytes>, PagesError> split_source(std::expected<CutSource, PagesError> prepared,
                                                                const SplitPlan& plan, const PartFinish& finish) {
  if (!prepared) return std::unexpected(prepared.error());
  std::vector<pdf::Bytes> parts;
  parts.reserve(plan.size());
  // A part the finish stopped answers only once no later part fails to be cut, so the first
  // failure to cut any part is what a split answers first, as when every part is cut first.
  bool stopped = false;
  for (std::size_t index = 0; index < plan.size(); ++index) {
    auto part = cut(*prepared, plan[index]);
    if (!part) return std::unexpected(part.error());
    if (stopped) continue;
    if (!finish) {
      auto bytes = written(part->document);
      if (!bytes) return std::unexpected(bytes.error());
      parts.push_back(std::move(*bytes));
    } else if (auto bytes = finished(std::move(*part), index, finish)) {
      parts.push_back(std::move(*bytes));
    } else {
      stopped = true;
    }
  }
  if (stopped) return std::unexpected(PagesError::write("a part could not be finished"));
  return parts;
}

}  // namespace

std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(std::span<const std::uint8_t> source,
                                                                    const SplitPlan& plan, const PartFinish& finish) {
  if (plan.empty()) return std::unexpected(PagesError::no_pages_selected());
  return split_source(cut_source(source), plan, finish);
}

std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(const pdf::Document& source, const SplitPlan& plan,
                                                                    const PartFinish& finish) {
  if (plan.empty()) return std::unexpected(PagesError::no_pages_selected());
  auto model = source_model(source);
  if (!model) return std::unexpected(model.error());
  return split_source(cut_source(std::move(*model)), plan, finish);
}

}  // namespace vellum::doc
