// Page duplication: an independent copy of one page with its own content streams, annotations,
// appearance streams and form fields under new names.

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "page_entry.hpp"
#include "page_helpers.hpp"
#include "vellum/doc/acroform.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/text_string.hpp"

namespace vellum::doc {
namespace {

using RefMap = std::unordered_map<ObjectRef, ObjectRef>;

// The keys a new field takes over from its source field.
constexpr std::string_view kFieldKeys[] = {"V",  "Q",  "T",  "FT", "Ff", "DV",  "DA",   "DS",
                                           "AA", "RV", "SV", "TM", "TU", "Opt", "Lock", "MaxLen"};
// Field-level keys a widget copy leaves to its new field. Each is dropped only when the new
// field holds it: many producers put DA (or FT) on the widgets alone, and a widget that lost
// its DA is drawn without a font by viewers that rebuild appearances.
constexpr std::string_view kWidgetFieldKeys[] = {"FT", "Ff", "V", "DV", "Opt", "MaxLen", "DA", "Q", "DS"};

// A number for an object written later in this call.
ObjectRef reserve_number(DocModel& model) { return doc_add_object(model, pdf::Object()); }

struct FieldGroup {
  ObjectRef field;
  std::vector<ObjectRef> widgets;
};

// Hangs a new field under the source field's parent, or at the top of the form.
std::expected<void, DocError> register_field(DocModel& model, const pdf::Dictionary& source_field, ObjectRef field) {
  auto parent_ref = source_field.ref_at("Parent");
  if (!parent_ref) return doc_add_form_field(model, field);
  auto parent = doc_dict(model, *parent_ref);
  if (!parent) return std::unexpected(parent.error());
  auto kids = detail::read_array_slot(model, parent->get("Kids"));
  if (!kids) return std::unexpected(kids.error());
  kids->array.emplace_back(field);
  parent->set("Kids", pdf::Object(std::move(kids->array)));
  doc_set_object(model, *parent_ref, pdf::Object(std::move(*parent)));
  return {};
}

// Copies one field group onto the new page: a new field (or the copied widget that is its own
// field) under a name no field has.
std::expected<void, DocError> copy_field_group(DocModel& model, const FieldGroup& group, const RefMap& copies,
                                               ObjectRef new_page, FieldNames& names) {
  auto field = doc_dict(model, group.field);
  if (!field) return std::unexpected(field.error());
  std::string prefix;
  if (auto parent = field->ref_at("Parent")) {
    prefix = field_full_name(model.document, *parent) + ".";
    if (prefix == ".") prefix.clear();
  }
  const std::string name = names.unique_partial_name(prefix, field_partial_name(*field).value_or("field"));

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
    if (auto parent = field->ref_at("Parent")) made.set("Parent", pdf::Object(*parent));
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
  // plain annotations, so no half-made form lists the copies without the originals. The form is
  // read where it is, not through doc_acroform_ref, which would make a form (or move one out of
  // the catalog) for a page that may have no fields at all.
  const FieldTree fields(model.document);
  const std::vector<ObjectRef> field_nodes = fields.nodes();
  const std::unordered_set<ObjectRef> form_nodes(field_nodes.begin(), field_nodes.end());
  FieldNames names;
  names.take_all(fields);
  std::vector<FieldGroup> groups;
  std::unordered_map<ObjectRef, std::size_t> group_of;
  std::unordered_set<ObjectRef> handled;
  for (ObjectRef annot : *annots) {
    if (!handled.insert(annot).second) continue;
    const pdf::Object* stored = model.document.follow(annot);
    const pdf::Dictionary* found = stored ? stored->as_dict() : nullptr;
    if (!found) {
      copies.erase(annot);
      continue;
    }
    pdf::Dictionary dict = *found;
    if (const pdf::Object* subtype = dict.get("Subtype"); subtype && subtype->is_name("Widget")) {
      const ObjectRef field = field_of_widget(model.document, annot, dict);
      if (form_nodes.contains(field)) {
        auto [at, fresh] = group_of.emplace(field, groups.size());
        if (fresh) groups.push_back({field, {}});
        groups[at->second].widgets.push_back(annot);
        continue;
      }
    }
    dict.set("P", pdf::Object(copy_ref));
    dict.remove("StructParent");
    for (std::string_view key : {"Popup", "IRT", "Parent"}) {
      auto target = dict.ref_at(key);
      if (auto mapped = target ? copies.find(*target) : copies.end(); mapped != copies.end())
        dict.set(key, pdf::Object(mapped->second));
    }
    copy_annotation_appearance(model, dict);
    doc_set_object(model, copies.at(annot), pdf::Object(std::move(dict)));
  }

  for (const FieldGroup& group : groups)
    if (auto done = copy_field_group(model, group, copies, copy_ref, names); !done)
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
