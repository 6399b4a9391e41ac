// Page duplication: an independent copy of one page with its own content streams, annotations,
// appearance streams and form fields under new names.

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "page_entry.hpp"
#include "vellum/doc/acroform.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::doc {
namespace {

constexpr int kMaxFieldLevels = 64;
constexpr int kMaxReferenceChain = 32;

struct RefHash {
  std::size_t operator()(ObjectRef r) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{r.number} << 16) | r.generation);
  }
};
using RefMap = std::unordered_map<ObjectRef, ObjectRef, RefHash>;
using RefSet = std::unordered_set<ObjectRef, RefHash>;

// The keys a new field takes over from its source field.
constexpr std::string_view kFieldKeys[] = {"V",  "Q",  "T",  "FT", "Ff", "DV",  "DA",  "DS",
                                           "AA", "RV", "SV", "TM", "TU", "Opt", "Lock", "MaxLen"};
// Field-level keys a widget copy leaves to its new field. Each is dropped only when the new
// field holds it: many producers put DA (or FT) on the widgets alone, and a widget that lost
// its DA is drawn without a font by viewers that rebuild appearances.
constexpr std::string_view kWidgetFieldKeys[] = {"FT", "Ff", "V", "DV", "Opt", "MaxLen", "DA", "Q", "DS"};

// The stored dictionary under a reference (bare references followed), or nullptr. Not doc_dict:
// the name and form walks below never fail and read in place, without copies.
const pdf::Dictionary* stored_dict(const DocModel& model, ObjectRef ref) {
  const pdf::Object* object = model.document.find(ref);
  for (int i = 0; object && i < kMaxReferenceChain; ++i) {
    auto next = object->as_reference();
    if (!next) break;
    object = model.document.find(*next);
  }
  return object ? object->as_dict() : nullptr;
}

std::optional<ObjectRef> reference_at(const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  return value ? value->as_reference() : std::nullopt;
}

// A number for an object written later in this call.
ObjectRef reserve_number(DocModel& model) { return doc_add_object(model, pdf::Object()); }

struct FormFields {
  std::unordered_set<std::string> names;  // the full name of every node
  RefSet nodes;                           // every node reachable from the AcroForm's Fields
};

// Reads the AcroForm in place rather than through doc_acroform_ref, which would make a form (or
// move one out of the catalog) for a page that may have no fields at all.
FormFields form_fields(const DocModel& model) {
  FormFields form_fields;
  auto& names = form_fields.names;
  auto root = model.document.root_ref();
  const pdf::Dictionary* catalog = root ? stored_dict(model, *root) : nullptr;
  const pdf::Object* form_value = catalog ? catalog->get("AcroForm") : nullptr;
  const pdf::Dictionary* form = form_value ? model.document.resolve(*form_value).as_dict() : nullptr;
  const pdf::Object* fields_value = form ? form->get("Fields") : nullptr;
  const pdf::Array* fields = fields_value ? model.document.resolve(*fields_value).as_array() : nullptr;
  if (!fields) return form_fields;
  std::vector<std::pair<ObjectRef, int>> stack;
  for (ObjectRef ref : references_in(*fields)) stack.emplace_back(ref, 0);
  RefSet& visited = form_fields.nodes;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxFieldLevels || !visited.insert(node).second) continue;
    names.insert(field_full_name(model, node));
    const pdf::Dictionary* dict = stored_dict(model, node);
    const pdf::Object* kids_value = dict ? dict->get("Kids") : nullptr;
    const pdf::Object kids = kids_value ? doc_resolve(model, *kids_value) : pdf::Object();
    if (const pdf::Array* array = kids.as_array())
      for (ObjectRef kid : references_in(*array)) stack.emplace_back(kid, depth + 1);
  }
  return form_fields;
}

// A widget's field: itself when it has a T, else its Parent when that is a dictionary.
ObjectRef field_of_widget(const DocModel& model, ObjectRef widget, const pdf::Dictionary& dict) {
  if (dict.contains("T")) return widget;
  auto parent = reference_at(dict, "Parent");
  if (parent && stored_dict(model, *parent)) return *parent;
  return widget;
}

struct FieldGroup {
  ObjectRef field;
  std::vector<ObjectRef> widgets;
};

// The first "<base>_<n>" (n = 2, 3, ...) whose full name is not taken; it is taken from now on.
std::string unused_partial_name(std::unordered_set<std::string>& taken, const std::string& prefix,
                                const std::string& base) {
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = base + "_" + util::format_uint(n);
    if (taken.insert(prefix + candidate).second) return candidate;
  }
}

// Hangs a new field under the source field's parent, or at the top of the form.
std::expected<void, DocError> register_field(DocModel& model, const pdf::Dictionary& source_field, ObjectRef field) {
  auto parent_ref = reference_at(source_field, "Parent");
  if (!parent_ref) return doc_add_form_field(model, field);
  auto parent = doc_dict(model, *parent_ref);
  if (!parent) return std::unexpected(parent.error());
  pdf::Array kids;
  if (const pdf::Object* value = parent->get("Kids")) {
    if (auto kids_ref = value->as_reference()) {
      auto array = doc_array(model, *kids_ref);
      if (!array) return std::unexpected(array.error());
      kids = std::move(*array);
    } else if (const pdf::Array* array = value->as_array()) {
      kids = *array;
    }
  }
  kids.emplace_back(field);
  parent->set("Kids", pdf::Object(std::move(kids)));
  doc_set_object(model, *parent_ref, pdf::Object(std::move(*parent)));
  return {};
}

// Copies one field group onto the new page: a new field (or the copied widget that is its own
// field) under a name no field has.
std::expected<void, DocError> copy_field_group(DocModel& model, const FieldGroup& group, const RefMap& copies,
                                               ObjectRef new_page, std::unordered_set<std::string>& names) {
  auto field = doc_dict(model, group.field);
  if (!field) return std::unexpected(field.error());
  std::string prefix;
  if (auto parent = reference_at(*field, "Parent")) {
    prefix = field_full_name(model, *parent) + ".";
    if (prefix == ".") prefix.clear();
  }
  const pdf::Object* t = field->get("T");
  const std::string base = t && t->as_string() ? pdf::decode_text_string(t->as_string()->bytes) : "field";
  const std::string name = unused_partial_name(names, prefix, base);

  ObjectRef new_field;
  if (group.widgets.size() == 1 && group.widgets.front() == group.field) {
    pdf::Dictionary copy = *field;
    copy.set("T", pdf::pdf_text_string(name));
    copy.set("P", pdf::Object(new_page));
    copy.remove("StructParent");
    copy_annotation_appearance(model, copy);
    new_field = copies.at(group.field);
    doc_set_object(model, new_field, pdf::Object(std::move(copy)));
  } else {
    new_field = reserve_number(model);
    pdf::Dictionary made;
    for (std::size_t i = 0; i < field->size(); ++i) {
      const std::string& key = field->keys()[i];
      for (std::string_view wanted : kFieldKeys)
        if (key == wanted) made.set(key, field->value_at(i));
    }
    made.set("T", pdf::pdf_text_string(name));
    made.remove("Kids");
    if (auto parent = reference_at(*field, "Parent")) made.set("Parent", pdf::Object(*parent));
    pdf::Array kids;
    for (ObjectRef widget : group.widgets) {
      auto copy = doc_dict(model, widget);
      if (!copy) return std::unexpected(copy.error());
      for (std::string_view key : kWidgetFieldKeys)
        if (made.contains(key)) copy->remove(key);
      copy->remove("T");
      copy->remove("Kids");
      copy->set("Parent", pdf::Object(new_field));
      copy->set("P", pdf::Object(new_page));
      copy->remove("StructParent");
      copy_annotation_appearance(model, *copy);
      const ObjectRef widget_copy = copies.at(widget);
      doc_set_object(model, widget_copy, pdf::Object(std::move(*copy)));
      kids.emplace_back(widget_copy);
    }
    made.set("Kids", pdf::Object(std::move(kids)));
    doc_set_object(model, new_field, pdf::Object(std::move(made)));
  }
  return register_field(model, *field, new_field);
}

}  // namespace

std::string field_full_name(const DocModel& model, ObjectRef field) {
  std::vector<std::string> parts;
  RefSet visited;
  std::optional<ObjectRef> node = field;
  for (int level = 0; node && level < kMaxFieldLevels && visited.insert(*node).second; ++level) {
    const pdf::Dictionary* dict = stored_dict(model, *node);
    if (!dict) break;
    if (const pdf::Object* t = dict->get("T"); t && t->as_string())
      parts.push_back(pdf::decode_text_string(t->as_string()->bytes));
    node = reference_at(*dict, "Parent");
  }
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part != parts.rbegin()) name += '.';
    name += *part;
  }
  return name;
}

void copy_annotation_appearance(DocModel& model, pdf::Dictionary& annotation) {
  const pdf::Object* ap = annotation.get("AP");
  if (!ap) return;
  const pdf::Object source = doc_resolve(model, *ap);
  const pdf::Dictionary* states = source.as_dict();
  if (!states) return;
  auto stream_copy = [&](const pdf::Object& value) -> std::optional<pdf::Object> {
    const pdf::Object target = doc_resolve(model, value);
    if (!target.as_stream()) return std::nullopt;
    return pdf::Object(doc_add_object(model, target));
  };
  pdf::Dictionary copy;
  for (std::size_t i = 0; i < states->size(); ++i) {
    const pdf::Object& value = states->value_at(i);
    const pdf::Object target = doc_resolve(model, value);
    if (const pdf::Dictionary* appearances = target.as_dict()) {
      pdf::Dictionary each;
      for (std::size_t j = 0; j < appearances->size(); ++j) {
        const pdf::Object& entry = appearances->value_at(j);
        each.set(appearances->keys()[j], stream_copy(entry).value_or(entry));
      }
      copy.set(states->keys()[i], pdf::Object(std::move(each)));
    } else {
      copy.set(states->keys()[i], stream_copy(value).value_or(value));
    }
  }
  annotation.set("AP", pdf::Object(std::move(copy)));
}

std::expected<std::uint32_t, DocError> doc_duplicate_page(DocModel& model, std::uint32_t index) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  pdf::Dictionary copy = page->dict;
  const ObjectRef copy_ref = reserve_number(model);
  if (const pdf::Object* contents = copy.get("Contents")) {
    auto copied = copy_value_for_duplicate(model, *contents);
    if (!copied) return std::unexpected(copied.error());
    copy.set("Contents", std::move(*copied));
  }
  copy.remove("StructParents");
  copy.remove("B");

  auto annots = doc_page_annotations(model, index);
  if (!annots) return std::unexpected(annots.error());
  RefMap copies;
  for (ObjectRef annot : *annots)
    if (!copies.contains(annot)) copies.emplace(annot, reserve_number(model));

  // Widgets whose field the form does not reach are not fields to viewers: their copies stay
  // plain annotations, so no half-made form lists the copies without the originals.
  FormFields form = form_fields(model);
  std::vector<FieldGroup> groups;
  std::unordered_map<ObjectRef, std::size_t, RefHash> group_of;
  RefSet handled;
  for (ObjectRef annot : *annots) {
    if (!handled.insert(annot).second) continue;
    const pdf::Dictionary* found = stored_dict(model, annot);
    if (!found) {
      copies.erase(annot);
      continue;
    }
    pdf::Dictionary dict = *found;
    if (const pdf::Object* subtype = dict.get("Subtype"); subtype && subtype->is_name("Widget")) {
      const ObjectRef field = field_of_widget(model, annot, dict);
      if (form.nodes.contains(field)) {
        auto [at, fresh] = group_of.emplace(field, groups.size());
        if (fresh) groups.push_back({field, {}});
        groups[at->second].widgets.push_back(annot);
        continue;
      }
    }
    dict.set("P", pdf::Object(copy_ref));
    dict.remove("StructParent");
    for (std::string_view key : {"Popup", "IRT", "Parent"}) {
      auto target = reference_at(dict, key);
      if (auto mapped = target ? copies.find(*target) : copies.end(); mapped != copies.end())
        dict.set(key, pdf::Object(mapped->second));
    }
    copy_annotation_appearance(model, dict);
    doc_set_object(model, copies.at(annot), pdf::Object(std::move(dict)));
  }

  for (const FieldGroup& group : groups)
    if (auto done = copy_field_group(model, group, copies, copy_ref, form.names); !done)
      return std::unexpected(done.error());

  pdf::Array copied_annots;
  for (ObjectRef annot : *annots)
    if (auto mapped = copies.find(annot); mapped != copies.end()) copied_annots.emplace_back(mapped->second);
  if (copied_annots.empty())
    copy.remove("Annots");
  else
    copy.set("Annots", pdf::Object(std::move(copied_annots)));
  doc_set_object(model, copy_ref, pdf::Object(std::move(copy)));

  if (auto linked = insert_page_next_to(model, page->ref, copy_ref, true); !linked)
    return std::unexpected(linked.error());
  return index + 1;
}

}  // namespace vellum::doc
