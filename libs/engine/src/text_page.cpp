// Page characters and their loose boxes, in Pdfium's character order.
#include <algorithm>
#include <optional>

#include "handlers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::engine {

std::vector<pagetext::TextUnit> read_text_units(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text) {
  std::vector<std::uint32_t> units;
  int count = api.FPDFText_CountChars(text);
  if (count < 1) return {};
  units.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) units.push_back(api.FPDFText_GetUnicode(text, i));
  return pagetext::join_surrogate_pairs(units);
}

std::vector<char32_t> read_page_chars(const std::vector<pagetext::TextUnit>& units) {
  std::vector<char32_t> chars;
  chars.reserve(units.size());
  for (const auto& unit : units) chars.push_back(unit.ch);
  return chars;
}

bool loose_char_box(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, int index, Rect& box) {
  pdfium::FS_RECTF rect{};
  if (!api.FPDFText_GetLooseCharBox(text, index, &rect)) return false;
  // Comparisons that fail (a NaN) leave the value where Pdfium put it.
  float left = rect.left, right = rect.right, top = rect.top, bottom = rect.bottom;
  if (right < left) std::swap(left, right);
  if (top < bottom) std::swap(top, bottom);
  box = {left, top, right, bottom};
  return true;
}

std::vector<pagetext::TextUnit> units_within(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                             std::vector<pagetext::TextUnit> units, const util::Rect& box) {
  std::erase_if(units, [&](const pagetext::TextUnit& unit) {
    Rect r;  // left, top, right, bottom
    if (!loose_char_box(api, text, unit, r)) return false;
    return r[2] < box.x0 || r[0] > box.x1 || r[1] < box.y0 || r[3] > box.y1;
  });
  return units;
}

bool loose_char_box(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, const pagetext::TextUnit& unit, Rect& box) {
  const int first = static_cast<int>(unit.unit);
  return loose_char_box(api, text, first, box) || (unit.units == 2 && loose_char_box(api, text, first + 1, box));
}

namespace {

// The box of each unit that has one, by `box_of(api, text, index, box)`; a pair's second half
// stands in when its first has none.
template <class BoxOf>
std::vector<CharBox> char_boxes_of(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                   const std::vector<pagetext::TextUnit>& units, BoxOf box_of) {
  std::vector<CharBox> boxes;
  boxes.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    CharBox box;
    box.char_index = static_cast<std::uint32_t>(i);
    const int first = static_cast<int>(units[i].unit);
    if (box_of(api, text, first, box.rect) || (units[i].units == 2 && box_of(api, text, first + 1, box.rect)))
      boxes.push_back(box);
  }
  return boxes;
}

bool tight_char_box(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, int index, Rect& box) {
  double left = 0, right = 0, bottom = 0, top = 0;
  if (!api.FPDFText_GetCharBox(text, index, &left, &right, &bottom, &top)) return false;
  if (right < left) std::swap(left, right);
  if (top < bottom) std::swap(top, bottom);
  box = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right), static_cast<float>(bottom)};
  return true;
}

}  // namespace

std::vector<CharBox> read_char_boxes(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                     const std::vector<pagetext::TextUnit>& units) {
  return char_boxes_of(api, text, units, [](const pdfium::Api& a, pdfium::FPDF_TEXTPAGE t, int index, Rect& box) {
    return loose_char_box(a, t, index, box);
  });
}

std::vector<CharBox> read_tight_char_boxes(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                           const std::vector<pagetext::TextUnit>& units) {
  return char_boxes_of(api, text, units, tight_char_box);
}

std::vector<CharLook> read_char_looks(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                      const std::vector<pagetext::TextUnit>& units) {
  std::vector<CharLook> looks;
  looks.reserve(units.size());
  // The characters of one text object follow each other: each object is read once.
  pdfium::FPDF_PAGEOBJECT last = nullptr;
  std::optional<CharLook> look;
  for (std::size_t i = 0; i < units.size(); ++i) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFText_GetTextObject(text, static_cast<int>(units[i].unit));
    if (!object) continue;  // a character Pdfium put in (a space, a line end)
    if (object != last) {
      last = object;
      look.reset();
      unsigned int r = 0, g = 0, b = 0, a = 0;
      if (api.FPDFPageObj_GetFillColor(object, &r, &g, &b, &a)) {
        look.emplace();
        look->fill = ((r & 0xFFu) << 24) | ((g & 0xFFu) << 16) | ((b & 0xFFu) << 8) | (a & 0xFFu);
        look->render_mode = api.FPDFTextObj_GetTextRenderMode(object);
      }
    }
    if (!look) continue;
    look->char_index = static_cast<std::uint32_t>(i);
    looks.push_back(*look);
  }
  return looks;
}

namespace {
template <typename Read>
auto with_text_page(Engine& engine, DocumentHandle handle, std::uint32_t page_index, Read read)
    -> EngineResult<decltype(read(pdfium::FPDF_TEXTPAGE{}))> {
  using Result = EngineResult<decltype(read(pdfium::FPDF_TEXTPAGE{}))>;
  const pdfium::Api& api = engine.api();
  return engine.with_page_read(handle, [&](OpenDocument& document) -> Result {
    auto page = load_page(api, document, page_index);
    if (!page) return std::unexpected(page.error());
    auto text = load_text_page(api, *page);
    if (!text) return std::unexpected(text.error());
    return read(text->get());
  });
}
}  // namespace

EngineResult<std::vector<char32_t>> page_chars(Engine& engine, DocumentHandle handle, std::uint32_t page) {
  return with_text_page(engine, handle, page, [&](pdfium::FPDF_TEXTPAGE text) {
    return read_page_chars(read_text_units(engine.api(), text));
  });
}

EngineResult<std::vector<CharBox>> char_boxes(Engine& engine, DocumentHandle handle, std::uint32_t page) {
  return with_text_page(engine, handle, page, [&](pdfium::FPDF_TEXTPAGE text) {
    return read_char_boxes(engine.api(), text, read_text_units(engine.api(), text));
  });
}

EngineResult<PageText> page_text(Engine& engine, DocumentHandle handle, std::uint32_t page) {
  return with_text_page(engine, handle, page, [&](pdfium::FPDF_TEXTPAGE text) {
    const std::vector<pagetext::TextUnit> units = read_text_units(engine.api(), text);
    return PageText{read_page_chars(units), read_char_boxes(engine.api(), text, units), {}, {}, {}};
  });
}

}  // namespace vellum::engine
