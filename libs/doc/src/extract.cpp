// Extract and split: the source is parsed, cut down in place to the chosen pages and written
// out whole, without the objects nothing reaches any more.

#include <algorithm>
#include <vector>

#include "pages_source.hpp"
#include "vellum/doc/page_attributes.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {
namespace {

// Field trees are filtered this deep at most (deeper lists give nothing).
constexpr int kMaxFieldDepth = 33;
constexpr int kMaxNameTreeDepth = 32;

const pdf::Array* array_of(const pdf::Document& doc, const pdf::Object* value) {
  return value ? doc.resolve(*value).as_array() : nullptr;
}

// The page a destination (an array, or a dictionary with D, directly or by reference) names.
std::optional<ObjectRef> destination_page(const pdf::Document& doc, const pdf::Object& dest) {
  const pdf::Object* target = &doc.resolve(dest);
  if (const pdf::Dictionary* action = target->as_dict()) {
    const pdf::Object* d = action->get("D");
    if (!d) return std::nullopt;
    target = &doc.resolve(*d);
  }
  const pdf::Array* array = target->as_array();
  if (!array || array->empty()) return std::nullopt;
  return array->front().as_reference();
}

bool names_gone_page(const pdf::Document& doc, const pdf::Object& dest, const PagesRefSet& gone) {
  auto page = destination_page(doc, dest);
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
  pdf::Object* entry = catalog.get_mut("Dests");
  if (!entry) return;
  pdf::Object* holder = entry;
  if (auto ref = entry->as_reference()) holder = stored_object_mut(doc, *ref);
  pdf::Dictionary* dests = holder ? holder->as_dict_mut() : nullptr;
  if (!dests) return;
  std::vector<std::string> drop;
  for (std::size_t i = 0; i < dests->size(); ++i)
    if (names_gone_page(doc, dests->value_at(i), gone)) drop.push_back(dests->keys()[i]);
  for (const std::string& key : drop) dests->remove(key);
}

// A name tree's leaves without the pairs whose destination is a page left out; the Limits of a
// changed leaf follow its remaining names.
void prune_name_tree(pdf::Document& doc, pdf::Object& node, const PagesRefSet& gone, int depth, PagesRefSet& visited) {
  pdf::Object* holder = &node;
  if (auto ref = node.as_reference()) {
    if (!visited.insert(*ref).second) return;
    holder = stored_object_mut(doc, *ref);
  }
  pdf::Dictionary* dict = holder ? holder->as_dict_mut() : nullptr;
  if (!dict || depth > kMaxNameTreeDepth) return;
  if (pdf::Object* names_entry = dict->get_mut("Names")) {
    pdf::Object* names_holder = names_entry;
    if (auto ref = names_entry->as_reference()) names_holder = stored_object_mut(doc, *ref);
    if (pdf::Array* names = names_holder ? names_holder->as_array_mut() : nullptr) {
      pdf::Array kept;
      for (std::size_t i = 0; i + 1 < names->size(); i += 2) {
        if (names_gone_page(doc, (*names)[i + 1], gone)) continue;
        kept.push_back((*names)[i]);
        kept.push_back((*names)[i + 1]);
      }
      if (kept.size() + 1 < names->size()) {
        *names = std::move(kept);
        if (names->empty())
          dict->remove("Limits");
        else if (dict->contains("Limits"))
          dict->set("Limits", pdf::Object(pdf::Array{names->front(), (*names)[names->size() - 2]}));
      }
    }
  }
  if (pdf::Object* kids_entry = dict->get_mut("Kids")) {
    pdf::Object* kids_holder = kids_entry;
    if (auto ref = kids_entry->as_reference()) kids_holder = stored_object_mut(doc, *ref);
    if (pdf::Array* kids = kids_holder ? kids_holder->as_array_mut() : nullptr)
      for (pdf::Object& kid : *kids) prune_name_tree(doc, kid, gone, depth + 1, visited);
  }
}

// The references among a page's Annots (an array or a reference to one).
void collect_annotations(const pdf::Document& doc, const pdf::Dictionary& page, PagesRefSet& out) {
  if (const pdf::Array* annots = array_of(doc, page.get("Annots")))
    for (const pdf::Object& item : *annots)
      if (auto ref = item.as_reference()) out.insert(*ref);
}

// The field list without fields that have no widget among the kept annotations.
pdf::Array filter_fields(pdf::Document& doc, const pdf::Array& fields, const PagesRefSet& widgets, int depth,
                         PagesRefSet& visited, PagesRefSet& kept_fields) {
  pdf::Array kept;
  if (depth >= kMaxFieldDepth) return kept;
  for (const pdf::Object& entry : fields) {
    auto ref = entry.as_reference();
    if (!ref || !visited.insert(*ref).second) continue;
    pdf::Object* field = stored_object_mut(doc, *ref);
    if (!field || !field->as_dict()) continue;
    if (const pdf::Array* kids = array_of(doc, field->as_dict()->get("Kids"))) {
      const pdf::Array kids_copy = *kids;
      pdf::Array left = filter_fields(doc, kids_copy, widgets, depth + 1, visited, kept_fields);
      if (left.empty()) continue;
      field = stored_object_mut(doc, *ref);
      field->as_dict_mut()->set("Kids", pdf::Object(std::move(left)));
    } else if (!widgets.contains(*ref)) {
      continue;
    }
    kept.push_back(entry);
    kept_fields.insert(*ref);
  }
  return kept;
}

// Only the fields with a widget on a kept page stay in the form (and in its calculation order).
void restrict_form(pdf::Document& doc, ObjectRef root, const PagesRefSet& widgets) {
  pdf::Object* catalog = stored_object_mut(doc, root);
  pdf::Object* form_entry = catalog && catalog->as_dict() ? catalog->as_dict_mut()->get_mut("AcroForm") : nullptr;
  if (!form_entry) return;
  pdf::Object* form_holder = form_entry;
  if (auto ref = form_entry->as_reference()) form_holder = stored_object_mut(doc, *ref);
  if (!form_holder || !form_holder->as_dict()) return;
  const pdf::Object* fields_entry = form_holder->as_dict()->get("Fields");
  const pdf::Array* fields = array_of(doc, fields_entry);
  if (!fields) return;
  const std::optional<ObjectRef> fields_ref = fields_entry->as_reference();
  const pdf::Array fields_copy = *fields;
  PagesRefSet visited, kept_fields;
  pdf::Array kept = filter_fields(doc, fields_copy, widgets, 0, visited, kept_fields);

  // The filtering rewrote field objects only, so the form and its arrays are where they were.
  if (pdf::Object* stored = fields_ref ? stored_object_mut(doc, *fields_ref) : nullptr)
    *stored = pdf::Object(std::move(kept));
  else
    form_holder->as_dict_mut()->set("Fields", pdf::Object(std::move(kept)));
  if (pdf::Object* co_entry = form_holder->as_dict_mut()->get_mut("CO")) {
    pdf::Object* co_holder = co_entry;
    if (auto ref = co_entry->as_reference()) co_holder = stored_object_mut(doc, *ref);
    if (pdf::Array* order = co_holder ? co_holder->as_array_mut() : nullptr)
      std::erase_if(*order, [&](const pdf::Object& item) {
        auto ref = item.as_reference();
        return !ref || !kept_fields.contains(*ref);
      });
  }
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
  const pdf::Object* pages_value = catalog->get("Pages");
  const std::optional<ObjectRef> tree = pages_value ? pages_value->as_reference() : std::nullopt;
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

  PagesRefSet widgets;
  for (ObjectRef page : kept_pages)
    if (const pdf::Object* object = stored_object_mut(doc, page); object && object->as_dict())
      collect_annotations(doc, *object->as_dict(), widgets);
  restrict_form(doc, *root, widgets);

  // What would keep the pages left out in the file: the outline, the structure tree, named
  // destinations and any other reference to them.
  PagesRefSet gone;
  for (ObjectRef page : pages)
    if (!kept_pages.contains(page)) gone.insert(page);
  if (pdf::Object* stored = stored_object_mut(doc, *root); stored && stored->as_dict()) {
    pdf::Dictionary& cat = *stored->as_dict_mut();
    for (const char* key : {"Outlines", "StructTreeRoot", "MarkInfo"}) cat.remove(key);
    prune_dests_dictionary(doc, cat, gone);
    if (pdf::Object* names = cat.get_mut("Names")) {
      pdf::Object* names_holder = names;
      if (auto ref = names->as_reference()) names_holder = stored_object_mut(doc, *ref);
      if (pdf::Dictionary* names_dict = names_holder ? names_holder->as_dict_mut() : nullptr)
        if (pdf::Object* dests = names_dict->get_mut("Dests")) {
          PagesRefSet visited;
          prune_name_tree(doc, *dests, gone, 0, visited);
        }
    }
    if (const pdf::Object* open = cat.get("OpenAction"); open && names_gone_page(doc, *open, gone))
      cat.remove("OpenAction");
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
