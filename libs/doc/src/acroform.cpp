/*
 * Adds and removes entries of the interactive form's Fields, puts a font into its default
 * resources and sets entries of the form dictionary. Each operation fetches the form with its
 * reference, edits what it fetched and stores the result with doc_set_object once nothing can fail
 * any more. Fields, DR and Font may each be direct or indirect, so a change goes back to whichever
 * object holds it.
 */
#include "vellum/doc/acroform.hpp"

#include "page_entry.hpp"

namespace vellum::doc {
namespace {

struct AcroForm {
  ObjectRef ref;
  pdf::Dictionary dict;
};

std::expected<AcroForm, DocError> fetch_acroform(const DocModel& model, ObjectRef ref) {
  auto dict = doc_dict(model, ref);
  if (!dict) return std::unexpected(dict.error());
  return AcroForm{ref, std::move(*dict)};
}

// The AcroForm made an object of its own, for change.
std::expected<AcroForm, DocError> acroform_for_change(DocModel& model) {
  auto ref = doc_acroform_ref(model);
  if (!ref) return std::unexpected(ref.error());
  return fetch_acroform(model, *ref);
}

// The AcroForm as removal sees it: nothing when the catalog has none. One held directly in the
// catalog is moved into an object of its own first, as the adding operations do, so fields in
// it are found too.
std::expected<std::optional<AcroForm>, DocError> existing_acroform(DocModel& model) {
  auto root = model.document.root_ref();
  if (!root) return std::unexpected(DocError::no_pages_root());
  auto catalog = doc_dict(model, *root);
  if (!catalog) return std::unexpected(catalog.error());
  const pdf::Object* entry = catalog->get("AcroForm");
  // An entry that is neither a reference nor a dictionary counts as no form, so removal answers
  // false for it and creates nothing.
  if (!entry || !(entry->as_reference() || entry->as_dict())) return std::optional<AcroForm>{};
  auto form = entry->as_reference() ? fetch_acroform(model, *entry->as_reference()) : acroform_for_change(model);
  if (!form) return std::unexpected(form.error());
  return std::optional<AcroForm>(std::move(*form));
}

// An indirect Fields array is rewritten under its own number and the form copy is dropped, so an
// edit to any other key of form.dict would be lost on that path; callers may change Fields alone.
void store_fields(DocModel& model, AcroForm form, detail::ArraySlot fields) {
  if (fields.indirect) {
    doc_set_object(model, *fields.indirect, pdf::Object(std::move(fields.array)));
    return;
  }
  form.dict.set("Fields", pdf::Object(std::move(fields.array)));
  doc_set_object(model, form.ref, pdf::Object(std::move(form.dict)));
}

pdf::Dictionary type1_font(std::string_view base_font) {
  pdf::Dictionary font;
  font.set("Type", pdf::Object::name("Font"));
  font.set("Subtype", pdf::Object::name("Type1"));
  font.set("BaseFont", pdf::Object::name(base_font));
  return font;
}

}  // namespace

std::expected<void, DocError> doc_add_form_field(DocModel& model, ObjectRef field) {
  auto form = acroform_for_change(model);
  if (!form) return std::unexpected(form.error());
  auto fields = detail::read_array_slot(model, form->dict.get("Fields"));
  if (!fields) return std::unexpected(fields.error());
  // Appended without looking for the same reference, so adding a field twice lists it twice.
  fields->array.emplace_back(field);
  store_fields(model, std::move(*form), std::move(*fields));
  return {};
}

std::expected<bool, DocError> doc_remove_form_field(DocModel& model, ObjectRef field) {
  auto form = existing_acroform(model);
  if (!form) return std::unexpected(form.error());
  if (!*form) return false;
  auto fields = detail::read_array_slot(model, (*form)->dict.get("Fields"));
  if (!fields) return std::unexpected(fields.error());
  // Store only after a real removal; Fields of another kind and a field that is not listed both
  // answer false.
  if (!fields->is_array || detail::remove_references(fields->array, field) == 0) return false;
  store_fields(model, std::move(**form), std::move(*fields));
  return true;
}

std::expected<ObjectRef, DocError> doc_ensure_form_font(DocModel& model, std::string_view resource_name,
                                                        std::string_view base_font) {
  auto form = acroform_for_change(model);
  if (!form) return std::unexpected(form.error());
  auto dr = detail::read_dict_slot(model, form->dict.get("DR"));
  if (!dr) return std::unexpected(dr.error());
  auto fonts = detail::read_dict_slot(model, dr->dict.get("Font"));
  if (!fonts) return std::unexpected(fonts.error());
  // Only the name is compared: if Helv is already there with another BaseFont, it stays as it is
  // and no font object is added.
  if (fonts->dict.contains(resource_name)) return form->ref;

  fonts->dict.set(resource_name, pdf::Object(doc_add_object(model, pdf::Object(type1_font(base_font)))));
  // From the inside out: each indirect level is rewritten under its own number, a direct one
  // goes back into its parent.
  if (fonts->indirect)
    doc_set_object(model, *fonts->indirect, pdf::Object(std::move(fonts->dict)));
  else
    dr->dict.set("Font", pdf::Object(std::move(fonts->dict)));
  // With an indirect DR the form needs no store, since its DR entry still holds the same
  // reference. With DR and Font both direct, the one store of the form carries the new font.
  if (dr->indirect) {
    doc_set_object(model, *dr->indirect, pdf::Object(std::move(dr->dict)));
  } else {
    form->dict.set("DR", pdf::Object(std::move(dr->dict)));
    doc_set_object(model, form->ref, pdf::Object(std::move(form->dict)));
  }
  return form->ref;
}

std::expected<ObjectRef, DocError> doc_set_acroform_entries(DocModel& model, const pdf::Dictionary& entries) {
  auto form = acroform_for_change(model);
  if (!form) return std::unexpected(form.error());
  // Given keys replace the form's entries of the same name; its other entries stay.
  for (std::size_t i = 0; i < entries.size(); ++i) form->dict.set(entries.keys()[i], entries.value_at(i));
  doc_set_object(model, form->ref, pdf::Object(std::move(form->dict)));
  return form->ref;
}

}  // namespace vellum::doc
