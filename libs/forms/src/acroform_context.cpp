// The form-wide defaults of a regeneration run, NeedAppearances, and the standard fonts its
// appearance streams use.
#include <algorithm>
#include <array>

#include "resolve.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {

namespace {

// The twelve Latin text faces of the standard fonts; Symbol and ZapfDingbats are absent because
// they have encodings of their own, not WinAnsiEncoding. The comparison is of whole names, so a
// subset name such as "ABCDEF+Helvetica" is not reusable.
constexpr std::array<std::string_view, 12> kReusableBaseFonts = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic"};

bool is_reusable_base_font(std::string_view name) {
  return std::find(kReusableBaseFonts.begin(), kReusableBaseFonts.end(), name) != kReusableBaseFonts.end();
}

// Tests the entry as it stands, without following references, so a font whose Encoding is a
// reference to another object does not qualify.
bool is_direct_name(const pdf::Dictionary& dict, std::string_view key, std::string_view name) {
  const pdf::Object* value = dict.get(key);
  return value && value->is_name(name);
}

// The base font of a dictionary that is exactly a standard Type1 WinAnsiEncoding font, as the
// appearances here write it, so it can be shared.
std::optional<std::string> reusable_font(const pdf::Object& object) {
  const pdf::Dictionary* dict = object.as_dict();
  // Four entries leave room for just Type, Subtype, Encoding and BaseFont, all checked below. A
  // font that also has Widths, a FontDescriptor or ToUnicode is refused here, since sharing it
  // could change how the text looks.
  if (!dict || dict->size() != 4) return std::nullopt;
  if (!is_direct_name(*dict, "Type", "Font") || !is_direct_name(*dict, "Subtype", "Type1") ||
      !is_direct_name(*dict, "Encoding", "WinAnsiEncoding"))
    return std::nullopt;
  const pdf::Object* base = dict->get("BaseFont");
  const pdf::Name* name = base ? base->as_name() : nullptr;
  if (!name || !is_reusable_base_font(name->bytes)) return std::nullopt;
  return name->bytes;
}

// Keeps one object per base font, the first met in object order; a second plain Helvetica in the
// document is skipped.
std::vector<std::pair<std::string, ObjectRef>> scan_reusable_fonts(const pdf::Document& doc) {
  std::vector<std::pair<std::string, ObjectRef>> found;
  for (const auto& [ref, object] : doc.objects) {
    std::optional<std::string> base = reusable_font(object);
    if (!base) continue;
    const bool known = std::any_of(found.begin(), found.end(), [&](const auto& entry) { return entry.first == *base; });
    if (!known) found.emplace_back(std::move(*base), ref);
  }
  return found;
}

}  // namespace

// Each early return hands back what was gathered so far, so the caller gets usable defaults
// instead of an error.
AcroFormContext read_acroform_context(const pdf::Document& doc) {
  AcroFormContext context;
  const pdf::Object* root = doc.trailer.get("Root");
  std::optional<ObjectRef> catalog_ref = root ? root->as_reference() : std::nullopt;
  if (!catalog_ref) return context;
  const pdf::Object* catalog_object = doc.find(*catalog_ref);
  const pdf::Dictionary* catalog = catalog_object ? catalog_object->as_dict() : nullptr;
  if (!catalog) return context;
  const pdf::Object* entry = catalog->get("AcroForm");
  const pdf::Dictionary* acroform = nullptr;
  // The id is the object that has to be opened to change the form: the form dictionary itself
  // here, the catalog when the form is written directly inside it.
  if (std::optional<ObjectRef> ref = entry ? entry->as_reference() : std::nullopt) {
    context.location = AcroFormLocation::Indirect;
    context.id = *ref;
    const pdf::Object* target = doc.find(*ref);
    acroform = target ? target->as_dict() : nullptr;
  } else if (entry && entry->as_dict()) {
    context.location = AcroFormLocation::InCatalog;
    context.id = *catalog_ref;
    acroform = entry->as_dict();
  }
  // A reference that leads to no dictionary still leaves the location Indirect with its id, only
  // without defaults; mark_need_appearances therefore looks the object up and tests it again.
  if (!acroform) return context;
  if (const pdf::Object* da = detail::entry(doc, *acroform, "DA"); da && da->as_string())
    context.da = da->as_string()->bytes;
  context.q = detail::integer_entry(doc, *acroform, "Q");
  if (const pdf::Dictionary* dr = detail::dict_entry(doc, *acroform, "DR"))
    if (const pdf::Dictionary* fonts = detail::dict_entry(doc, *dr, "Font")) context.dr_fonts = *fonts;
  return context;
}

void mark_need_appearances(const AcroFormContext& context, pdf::Document& doc) {
  if (context.location == AcroFormLocation::Absent) return;
  pdf::Object* object = doc.objects.get_mut(context.id);
  pdf::Dictionary* dict = object ? object->as_dict_mut() : nullptr;
  if (!dict) return;
  // Here the id names the catalog, so one more step down is needed; without it NeedAppearances
  // would land in the catalog instead of the form.
  if (context.location == AcroFormLocation::InCatalog) {
    pdf::Object* acroform = dict->get_mut("AcroForm");
    dict = acroform ? acroform->as_dict_mut() : nullptr;
    if (!dict) return;
  }
  dict->set("NeedAppearances", pdf::Object(true));
}

// An existing font is passed through as it is. For a standard one the document is scanned once, on
// the first request, and later requests search the cache. The cache holds object references, so it
// must stay with the one document it was filled from.
pdf::Object standard_font_object(StandardFontCache& cache, pdf::Document& doc, const FontChoice& choice) {
  if (const ExistingFont* existing = std::get_if<ExistingFont>(&choice)) return existing->entry;
  const std::string& wanted = std::get<StandardFont>(choice).base_font;
  if (!cache.fonts) cache.fonts = scan_reusable_fonts(doc);
  for (const auto& [base, ref] : *cache.fonts)
    if (base == wanted) return pdf::Object(ref);
  const ObjectRef made = doc.add(pdf::Object(doc::standard_font_dict(wanted)));
  // Remembered so that a second request for the same font, say "Helvetica" for the next field,
  // answers this object and does not add another.
  cache.fonts->emplace_back(wanted, made);
  return pdf::Object(made);
}

}  // namespace vellum::forms
