// Page characters and their loose boxes, in Pdfium's character order.
#include <algorithm>
#include <cmath>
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

// A glyph whose axes (one em of each on the page) run off the page's own axes, either way round,
// by more than this share of their length is turned.
constexpr double kTurnedShare = 1e-3;

// The glyph's own box from its loose box, which Pdfium makes as the upright box round the
// glyph's advance (from its origin) by the font's descent to ascent, drawn along its axes: the
// box's centre is the own box's centre, and its width (or height, whichever the across axis
// leans to more) the advance's share of it plus the band's.
std::optional<TurnedChar> turned_char(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, int index) {
  pdfium::FS_MATRIX m{};
  if (!api.FPDFText_GetMatrix(text, index, &m)) return std::nullopt;
  const double size = api.FPDFText_GetFontSize(text, index);
  const double ax = m.a * size, ay = m.b * size, cx = m.c * size, cy = m.d * size;
  const double along = std::hypot(ax, ay), across = std::hypot(cx, cy);
  if (!(along > 0) || !(across > 0) || !std::isfinite(along) || !std::isfinite(across)) return std::nullopt;
  // A quarter turn keeps the glyph's sides along the page's axes: its upright box is its own.
  const bool straight = std::fabs(ay) <= kTurnedShare * along && std::fabs(cx) <= kTurnedShare * across;
  const bool quarter = std::fabs(ax) <= kTurnedShare * along && std::fabs(cy) <= kTurnedShare * across;
  if (straight || quarter) return std::nullopt;
  Rect loose;  // left, top, right, bottom
  double ox = 0, oy = 0;
  if (!loose_char_box(api, text, index, loose) || !api.FPDFText_GetCharOrigin(text, index, &ox, &oy))
    return std::nullopt;
  const double det = ax * cy - ay * cx;
  if (!(std::fabs(det) > 1e-9 * along * across)) return std::nullopt;
  const double dx = 0.5 * (loose[0] + loose[2]) - ox, dy = 0.5 * (loose[1] + loose[3]) - oy;
  const double half_advance = (dx * cy - dy * cx) / det, middle = (ax * dy - ay * dx) / det;
  const double advance = std::fmax(0.0, 2 * half_advance);
  const bool by_width = std::fabs(cx) >= std::fabs(cy);
  const double extent = by_width ? loose[2] - loose[0] : loose[1] - loose[3];
  const double band = (extent - std::fabs(by_width ? ax : ay) * advance) / std::fabs(by_width ? cx : cy);
  if (!std::isfinite(advance) || !std::isfinite(middle) || !(band > 0) || !std::isfinite(band)) return std::nullopt;
  TurnedChar turned;
  turned.origin = {static_cast<float>(ox), static_cast<float>(oy)};
  turned.along = {static_cast<float>(ax), static_cast<float>(ay)};
  turned.across = {static_cast<float>(cx), static_cast<float>(cy)};
  turned.advance = static_cast<float>(advance);
  turned.low = static_cast<float>(middle - 0.5 * band);
  turned.high = static_cast<float>(middle + 0.5 * band);
  return turned;
}

}  // namespace

std::vector<TurnedChar> read_turned_chars(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                          const std::vector<pagetext::TextUnit>& units) {
  std::vector<TurnedChar> turned;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A character Pdfium put in (a space, a line end) has no glyph.
    if (api.FPDFText_IsGenerated(text, static_cast<int>(units[i].unit)) == 1) continue;
    if (auto found = turned_char(api, text, static_cast<int>(units[i].unit))) {
      found->char_index = static_cast<std::uint32_t>(i);
      turned.push_back(*found);
    }
  }
  return turned;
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
    return PageText{read_page_chars(units), read_char_boxes(engine.api(), text, units), {}, {}, {}, {}};
  });
}

}  // namespace vellum::engine
