/*
 * Reads and changes the resource dictionaries of a page: lists its fonts, and enters objects under
 * names in a category such as Font. A change passes through three nested levels, the page, its
 * Resources and one category in them. begin_edit reads all three out together, the caller edits
 * the innermost, and the levels are put back from the inside outwards. finish_edit returns each
 * level to where it was read from, while doc_set_page_resource writes into the one page alone.
 * Errors come from the reading step, before anything in the model is written.
 */
#include "vellum/doc/resources.hpp"

#include "page_entry.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::doc {
namespace {

using detail::DictSlot;

// A page's own Resources with one of its categories, read for change.
struct ResourceEdit {
  detail::PageEntry page;
  // In both slots, dict holds the entries and indirect, when set, names the object they were read
  // from; finish_edit chooses by it where they go back.
  DictSlot resources;
  DictSlot category;
};

// Each level is looked up in the one before it, so the first that cannot be read ends the edit
// with its error.
std::expected<ResourceEdit, DocError> begin_edit(const DocModel& model, const PageLookup& pages,
                                                 std::uint32_t page_index, std::string_view category) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto resources = detail::page_resources_slot(model, *page);
  if (!resources) return std::unexpected(resources.error());
  auto entry = detail::read_dict_slot(model, resources->dict.get(category));
  if (!entry) return std::unexpected(entry.error());
  return ResourceEdit{std::move(*page), std::move(*resources), std::move(*entry)};
}

// A referenced category or Resources object is changed in place (every page sharing it sees
// the change); a direct one goes back into its parent.
void finish_edit(DocModel& model, ResourceEdit edit, std::string_view category) {
  // Innermost first: a direct category must be in resources.dict before that dictionary is itself
  // moved away below. A referenced category leaves the entry in resources.dict, its reference,
  // untouched.
  if (edit.category.indirect)
    doc_set_object(model, *edit.category.indirect, pdf::Object(std::move(edit.category.dict)));
  else
    edit.resources.dict.set(category, pdf::Object(std::move(edit.category.dict)));
  if (edit.resources.indirect) {
    doc_set_object(model, *edit.resources.indirect, pdf::Object(std::move(edit.resources.dict)));
  } else {
    // Reached even when the category went into its own object; Resources then goes in with the
    // entries it was read with.
    edit.page.dict.set("Resources", pdf::Object(std::move(edit.resources.dict)));
    detail::store_page(model, std::move(edit.page));
  }
}

// wanted, then wanted1, wanted2, ...
std::string candidate_name(std::string_view wanted, std::uint64_t attempt) {
  // Attempt 0 gives the wanted name itself. The number follows without a separator, so "F1" at
  // attempt 2 becomes "F12".
  std::string name(wanted);
  if (attempt > 0) name += util::format_uint(attempt);
  return name;
}

// A font that shows WinAnsiEncoding bytes in the standard face: a simple font of that BaseFont
// whose Encoding is exactly WinAnsiEncoding and which embeds no program. A font of the same name
// in another encoding (MacRoman, Differences) would show other characters for the same bytes,
// and an embedded one may lack the glyphs.
bool is_standard_font(const DocModel& model, const pdf::Object& value, std::string_view base_font) {
  const pdf::Document& doc = model.document;
  const pdf::Object* font = doc.follow(value);
  const pdf::Dictionary* dict = font ? font->as_dict() : nullptr;
  // A value that leads to no dictionary is no match rather than an error, so the search in
  // doc_ensure_page_font goes on to the next font.
  if (!dict) return false;
  const pdf::Object* base = dict->get("BaseFont");
  const pdf::Name* subtype = dict->name_at(doc, "Subtype");
  const pdf::Name* encoding = dict->name_at(doc, "Encoding");
  if (!base || !base->is_name(base_font) || !subtype || !encoding || encoding->bytes != "WinAnsiEncoding") return false;
  // Type0 and Type3 fonts end here: the first reads its codes through a CMap, the second draws
  // glyphs from its own procedures.
  if (subtype->bytes != "Type1" && subtype->bytes != "TrueType" && subtype->bytes != "MMType1") return false;
  const pdf::Dictionary* descriptor = dict->dict_at(doc, "FontDescriptor");
  // Without a descriptor there is nowhere to embed a program. With one, the mere presence of any
  // of the three program keys rules the font out.
  if (!descriptor) return true;
  return !descriptor->contains("FontFile") && !descriptor->contains("FontFile2") && !descriptor->contains("FontFile3");
}

// Must stay acceptable to is_standard_font for the same base_font: that is how a second
// doc_ensure_page_font call finds this font instead of adding another.
pdf::Dictionary standard_font_dict(std::string_view base_font) {
  pdf::Dictionary font;
  font.set("Type", pdf::Object::name("Font"));
  font.set("Subtype", pdf::Object::name("Type1"));
  font.set("BaseFont", pdf::Object::name(base_font));
  font.set("Encoding", pdf::Object::name("WinAnsiEncoding"));
  return font;
}

}  // namespace

// Builds a PageLookup for this one call; a caller going through many pages can build it once and
// use the overload below.
std::expected<pdf::Dictionary, DocError> doc_page_resources(const DocModel& model, std::uint32_t page_index) {
  return doc_page_resources(model, PageLookup(model), page_index);
}

std::expected<pdf::Dictionary, DocError> doc_page_resources(const DocModel& model, const PageLookup& pages,
                                                            std::uint32_t page_index) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto resources = detail::page_resources_slot(model, *page);
  if (!resources) return std::unexpected(resources.error());
  return std::move(resources->dict);
}

std::expected<void, DocError> doc_set_page_resource(DocModel& model, std::uint32_t page_index,
                                                    std::string_view category, std::string_view name,
                                                    ObjectRef object) {
  return doc_set_page_resource(model, PageLookup(model), page_index, category, name, object);
}

std::expected<void, DocError> doc_set_page_resource(DocModel& model, const PageLookup& pages, std::uint32_t page_index,
                                                    std::string_view category, std::string_view name,
                                                    ObjectRef object) {
  auto edit = begin_edit(model, pages, page_index, category);
  if (!edit) return std::unexpected(edit.error());
  // The name is used as given, with no search for a free one as in doc_add_page_resource.
  edit->category.dict.set(name, pdf::Object(object));
  // Both copies go in directly: objects shared with other pages are not changed.
  edit->resources.dict.set(category, pdf::Object(std::move(edit->category.dict)));
  edit->page.dict.set("Resources", pdf::Object(std::move(edit->resources.dict)));
  detail::store_page(model, std::move(edit->page));
  return {};
}

// Returns the name the object ended up under. With wanted "Im", Im held by object 5 and Im1 by
// object 7, adding object 7 passes Im and returns "Im1" with nothing written; adding object 9 goes
// on to the free Im2.
std::expected<std::string, DocError> doc_add_page_resource(DocModel& model, std::uint32_t page_index,
                                                           std::string_view category, std::string_view wanted,
                                                           ObjectRef object) {
  auto edit = begin_edit(model, PageLookup(model), page_index, category);
  if (!edit) return std::unexpected(edit.error());
  for (std::uint64_t attempt = 0;; ++attempt) {
    std::string name = candidate_name(wanted, attempt);
    const pdf::Object* held = edit->category.dict.get(name);
    if (!held) {
      edit->category.dict.set(name, pdf::Object(object));
      finish_edit(model, std::move(*edit), category);
      return name;
    }
    // The same object already stands under this name, so the page needs no change and the model is
    // not touched.
    if (held->as_reference() == std::optional<ObjectRef>(object)) return name;
  }
}

std::expected<std::string, DocError> doc_ensure_page_font(DocModel& model, std::uint32_t page_index,
                                                          std::string_view base_font) {
  auto edit = begin_edit(model, PageLookup(model), page_index, "Font");
  if (!edit) return std::unexpected(edit.error());
  // Refers into edit, which finish_edit moves from: not to be read after that call.
  const pdf::Dictionary& fonts = edit->category.dict;
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (is_standard_font(model, fonts.value_at(i), base_font)) return detail::name_text(fonts.keys()[i]);
  std::string name;
  // The empty name forces the first pass. With VCXHelv taken, the second pass tries VCXHelv1, and
  // so on until a name is free.
  for (std::uint64_t attempt = 0; name.empty() || fonts.contains(name); ++attempt)
    name = candidate_name("VCXHelv", attempt);
  // The font object is added only once the page has been read and no existing font fits, so
  // neither an error nor a reuse leaves an unused object behind.
  ObjectRef font = doc_add_object(model, pdf::Object(standard_font_dict(base_font)));
  edit->category.dict.set(name, pdf::Object(font));
  finish_edit(model, std::move(*edit), "Font");
  return name;
}

std::expected<std::vector<PageFont>, DocError> doc_page_fonts(const DocModel& model, std::uint32_t page_index) {
  auto page = detail::page_entry(model, page_index);
  if (!page) return std::unexpected(page.error());
  std::vector<PageFont> fonts;
  const pdf::Document& doc = model.document;
  const pdf::Dictionary* resources = page->dict.dict_at(doc, "Resources");
  const pdf::Dictionary* font_dict = resources ? resources->dict_at(doc, "Font") : nullptr;
  // A page without Resources or without fonts gives an empty list, not an error.
  if (!font_dict) return fonts;
  for (std::size_t i = 0; i < font_dict->size(); ++i) {
    const pdf::Object* font = doc.follow(font_dict->value_at(i));
    if (const pdf::Dictionary* dict = font ? font->as_dict() : nullptr)
      fonts.push_back(PageFont{detail::name_text(font_dict->keys()[i]), *dict});
  }
  return fonts;
}

}  // namespace vellum::doc
