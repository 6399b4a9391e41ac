/*
 * Finds among a page's fonts one with the wanted BaseFont and WinAnsiEncoding and answers its
 * resource name; failing that, enters a standard font into the page's resources.
 */
#include "stamp_font.hpp"

#include "vellum/doc/resources.hpp"

namespace vellum::stamps::detail {

std::expected<std::string, doc::DocError> StampFonts::resource_for(doc::DocModel& model, std::uint32_t page) {
  auto fonts = doc::doc_page_fonts(model, page);
  if (!fonts) return std::unexpected(fonts.error());
  for (const doc::PageFont& font : *fonts) {
    const pdf::Object* base = font.dict.get("BaseFont");
    const pdf::Object* encoding = font.dict.get("Encoding");
    if (base && base->is_name(base_font_) && encoding && encoding->is_name("WinAnsiEncoding")) return font.name;
  }
  // Made on first need, so no unused font object is added.
  if (!made_) {
    made_ = doc::doc_add_object(model, pdf::Object(doc::standard_font_dict(base_font_)));
  }
  return doc::doc_add_page_resource(model, page, "Font", "VCXHelv", *made_);
}

}  // namespace vellum::stamps::detail
