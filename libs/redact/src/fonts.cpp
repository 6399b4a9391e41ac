// The fonts the filter measures glyphs with: their widths (those resource_font_widths reads,
// and Type3 widths through the FontMatrix) and how far their glyphs reach below and above the
// baseline. A glyph goes only when an area covers it as drawn, so the reach is the font's own:
// the descriptor's Descent and Ascent, else what the embedded TrueType or OpenType program
// says, else the FontBBox, else the standard-14 metrics of its face, else a default.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "internal.hpp"
#include "vellum/metrics/font_metrics.hpp"
#include "vellum/metrics/font_widths.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/util/big_endian.hpp"

namespace vellum::redact::detail {

namespace {

// A reach taller than this many thousandths is no font's: a broken descriptor.
constexpr double kMaxReach = 3000;

struct Reach {
  double descent = 0;
  double ascent = 0;
};

std::optional<double> number(const pdf::Document& doc, const pdf::Object* value) {
  if (!value) return std::nullopt;
  const pdf::Object& resolved = doc.resolve(*value);
  auto n = resolved.as_number();
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// A reach that can be a font's: something above the baseline, not absurdly tall.
std::optional<Reach> plausible(double descent, double ascent) {
  if (!(ascent > 0) || !(ascent > descent) || !(ascent - descent <= kMaxReach)) return std::nullopt;
  return Reach{std::fmin(descent, 0.0), ascent};
}

// Ascent and Descent, their signs as meant (some writers give the descent positive).
std::optional<Reach> descriptor_reach(const pdf::Document& doc, const pdf::Dictionary& descriptor) {
  auto ascent = number(doc, descriptor.get("Ascent"));
  auto descent = number(doc, descriptor.get("Descent"));
  if (!ascent || !descent) return std::nullopt;
  return plausible(-std::fabs(*descent), std::fabs(*ascent));
}

std::optional<Reach> bbox_reach(const pdf::Document& doc, const pdf::Dictionary& descriptor) {
  const pdf::Array* bbox = descriptor.array_at(doc, "FontBBox");
  if (!bbox || bbox->size() != 4) return std::nullopt;
  auto y0 = number(doc, &(*bbox)[1]);
  auto y1 = number(doc, &(*bbox)[3]);
  if (!y0 || !y1) return std::nullopt;
  return plausible(std::fmin(*y0, *y1), std::fmax(*y0, *y1));
}

// The hhea ascender and descender of a TrueType or OpenType program, in thousandths of the em.
// The directory and the table lengths are checked before the reads, so none runs past the end.
std::optional<Reach> sfnt_reach(std::string_view font) {
  if (font.size() < 12) return std::nullopt;
  const int tables = util::be16_at(font, 4).value_or(0);
  std::optional<std::size_t> head, hhea;
  for (int i = 0; i < tables; ++i) {
    const std::size_t entry = 12 + static_cast<std::size_t>(i) * 16;
    if (entry + 16 > font.size()) return std::nullopt;
    const std::string_view tag = font.substr(entry, 4);
    const std::size_t offset = util::be32_at(font, entry + 8).value_or(0);
    const std::size_t length = util::be32_at(font, entry + 12).value_or(0);
    if (offset > font.size() || length > font.size() - offset) continue;
    if (tag == "head" && length >= 54) head = offset;
    if (tag == "hhea" && length >= 36) hhea = offset;
  }
  if (!head || !hhea) return std::nullopt;
  const int units = util::be16_at(font, *head + 18).value_or(0);
  if (units < 16) return std::nullopt;
  const double scale = 1000.0 / units;
  const auto ascender = static_cast<std::int16_t>(util::be16_at(font, *hhea + 4).value_or(0));
  const auto descender = static_cast<std::int16_t>(util::be16_at(font, *hhea + 6).value_or(0));
  return plausible(descender * scale, ascender * scale);
}

std::optional<Reach> program_reach(const pdf::Document& doc, const pdf::Dictionary& descriptor) {
  // A TrueType program, else a FontFile3 that is OpenType.
  const pdf::Object* file = descriptor.get("FontFile2");
  const bool file3 = !file;
  if (file3) file = descriptor.get("FontFile3");
  const pdf::Object* target = file ? doc.follow(*file) : nullptr;
  const pdf::Stream* stream = target ? target->as_stream() : nullptr;
  if (!stream) return std::nullopt;
  if (file3 && !(stream->dict.get("Subtype") && stream->dict.get("Subtype")->is_name("OpenType"))) return std::nullopt;
  auto data = pdf::decode_stream(doc, *stream);
  if (!data) return std::nullopt;
  return sfnt_reach(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

// The Ascender and Descender of the standard faces (their AFM files), by the face a name
// names, subset prefix and style suffixes aside; the faces that stand in for them count too.
std::optional<Reach> standard_reach(std::string_view name) {
  if (name.size() > 7 && name[6] == '+') name.remove_prefix(7);
  auto has = [&](std::string_view part) { return name.find(part) != std::string_view::npos; };
  const bool bold = has("Bold"), italic = has("Italic") || has("Oblique");
  if (has("Courier")) return Reach{-157, 629};
  if (has("Times") || has("Roman") || has("Serif")) {
    if (bold && !italic) return Reach{-205, 676};
    return Reach{italic ? -205.0 : -217.0, 683};
  }
  if (has("Helvetica") || has("Arial")) return Reach{-207, 718};
  if (has("Symbol")) return Reach{-293, 1010};
  if (has("Dingbats")) return Reach{-143, 820};
  return std::nullopt;
}

Reach font_reach(const pdf::Document& doc, const pdf::Dictionary& font) {
  const pdf::Dictionary* descriptor = font.dict_at(doc, "FontDescriptor");
  const pdf::Name* base = font.name_at(doc, "BaseFont");
  if (const pdf::Object* subtype = font.get("Subtype"); subtype && subtype->is_name("Type0")) {
    const pdf::Array* descendants = font.array_at(doc, "DescendantFonts");
    const pdf::Object* first = descendants && !descendants->empty() ? &doc.resolve(descendants->front()) : nullptr;
    const pdf::Dictionary* cid = first ? first->as_dict() : nullptr;
    descriptor = cid ? cid->dict_at(doc, "FontDescriptor") : nullptr;
  }
  if (descriptor) {
    if (auto reach = descriptor_reach(doc, *descriptor)) return *reach;
    if (auto reach = program_reach(doc, *descriptor)) return *reach;
    if (auto reach = bbox_reach(doc, *descriptor)) return *reach;
  }
  if (base) {
    if (auto reach = standard_reach(base->bytes)) return *reach;
  }
  return {kDefaultGlyphDescent, kDefaultGlyphAscent};
}

// A Type3 font measured through its FontMatrix: the widths' horizontal part, and the FontBBox's
// height in text space.
FilterFont type3_font(const pdf::Document& doc, const pdf::Dictionary& font) {
  FilterFont out;
  const pdf::Array* matrix = font.array_at(doc, "FontMatrix");
  double m[6] = {0.001, 0, 0, 0.001, 0, 0};
  if (matrix && matrix->size() == 6) {
    for (std::size_t i = 0; i < 6; ++i) {
      auto value = number(doc, &(*matrix)[i]);
      if (!value) return out;
      m[i] = *value;
    }
  }
  if (const pdf::Array* bbox = font.array_at(doc, "FontBBox"); bbox && bbox->size() == 4) {
    double v[4];
    bool read = true;
    for (std::size_t i = 0; i < 4; ++i) {
      auto value = number(doc, &(*bbox)[i]);
      read = read && value;
      v[i] = value ? *value : 0;
    }
    if (read && !(v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)) {
      double low = std::numeric_limits<double>::infinity(), high = -low;
      for (const auto& [x, y] : {std::pair{v[0], v[1]}, {v[2], v[1]}, {v[0], v[3]}, {v[2], v[3]}}) {
        const double ty = (m[1] * x + m[3] * y + m[5]) * 1000.0;
        low = std::fmin(low, ty);
        high = std::fmax(high, ty);
      }
      if (auto reach = plausible(low, high)) {
        out.descent = reach->descent;
        out.ascent = reach->ascent;
      }
    }
  }
  const pdf::Array* widths = font.array_at(doc, "Widths");
  const auto first = font.integer_at(doc, "FirstChar");
  if (!widths || !first || *first < 0 || *first > 255) return out;
  metrics::FontWidths read;
  for (std::size_t i = 0; i < widths->size() && *first + static_cast<std::int64_t>(i) <= 255; ++i) {
    auto value = number(doc, &(*widths)[i]);
    if (!value) continue;
    // The glyph's displacement through the FontMatrix; its horizontal part moves the pen.
    const double width = *value * m[0] * 1000.0;
    if (std::isfinite(width)) read.widths[static_cast<std::uint16_t>(*first + static_cast<std::int64_t>(i))] = width;
  }
  out.widths = std::move(read);
  return out;
}

// MacRomanEncoding's codes 128 to 255 as the WinAnsiEncoding codes of the same glyphs (0 where
// WinAnsiEncoding has none); below 128 the two name the same glyphs.
constexpr std::uint8_t kMacRomanToWinAnsi[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, 0xEA, 0xEB, 0xED,
    0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, 0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95,
    0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x00, 0xC6, 0xD8, 0x00, 0xB1, 0x00, 0x00, 0xA5, 0xB5, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xAA, 0xBA, 0x00, 0xE6, 0xF8, 0xBF, 0xA1, 0xAC, 0x00, 0x83, 0x00, 0x00, 0xAB, 0xBB, 0x85, 0xA0, 0xC0,
    0xC3, 0xD5, 0x8C, 0x9C, 0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x00, 0xFF, 0x9F, 0x00, 0xA4, 0x8B, 0x9B, 0x00,
    0x00, 0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, 0x00, 0xD2,
    0xDA, 0xDB, 0xD9, 0x00, 0x88, 0x98, 0xAF, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00};

// A standard face without Widths in MacRomanEncoding: its built-in widths, found by glyph.
std::optional<metrics::FontWidths> mac_roman_standard_widths(const pdf::Document& doc, const pdf::Dictionary& font) {
  const pdf::Name* encoding = font.name_at(doc, "Encoding");
  const pdf::Name* base = font.name_at(doc, "BaseFont");
  if (!encoding || encoding->bytes != "MacRomanEncoding" || !base || font.get("Widths")) return std::nullopt;
  auto win = metrics::standard_base_font_metrics(base->bytes);
  if (!win) return std::nullopt;
  metrics::FontWidths widths;
  for (unsigned code = 32; code <= 255; ++code) {
    const unsigned same = code < 128 ? code : kMacRomanToWinAnsi[code - 128];
    if (auto it = win->widths.find(static_cast<std::uint16_t>(same)); it != win->widths.end())
      widths.widths.emplace(static_cast<std::uint16_t>(code), it->second);
  }
  return widths;
}

std::optional<metrics::FontWidths> simple_widths(const pdf::Document& doc, const pdf::Dictionary& font) {
  if (auto widths = metrics::font_widths_from_dict(doc, font)) return widths;
  if (auto widths = mac_roman_standard_widths(doc, font)) return widths;
  // Widths without FirstChar start at code 0, as readers take them.
  if (font.array_at(doc, "Widths") && !font.get("FirstChar")) {
    pdf::Dictionary from_zero = font;
    from_zero.set("FirstChar", pdf::Object(std::int64_t{0}));
    return metrics::font_widths_from_dict(doc, from_zero);
  }
  return std::nullopt;
}

// Whether a composite font writes vertically (its CMap Identity-V, or one whose WMode is 1),
// and its descendant's vertical metrics: DW2 and W2, by CID.
void read_vertical(const pdf::Document& doc, const pdf::Dictionary& font, FilterFont& out) {
  const pdf::Object* encoding = font.get("Encoding");
  const pdf::Object* cmap = encoding ? &doc.resolve(*encoding) : nullptr;
  if (!cmap) return;
  if (const pdf::Name* name = cmap->as_name()) {
    out.vertical = name->bytes.ends_with("-V");
  } else if (const pdf::Stream* stream = cmap->as_stream()) {
    auto mode = stream->dict.integer_at(doc, "WMode");
    out.vertical = mode && *mode == 1;
  }
  if (!out.vertical) return;
  const pdf::Array* descendants = font.array_at(doc, "DescendantFonts");
  const pdf::Object* first = descendants && !descendants->empty() ? &doc.resolve(descendants->front()) : nullptr;
  const pdf::Dictionary* cid = first ? first->as_dict() : nullptr;
  if (!cid) return;
  if (const pdf::Array* dw2 = cid->array_at(doc, "DW2"); dw2 && dw2->size() == 2) {
    auto vy = number(doc, &(*dw2)[0]), w1 = number(doc, &(*dw2)[1]);
    if (vy && w1) out.vertical_default = {*w1, std::nullopt, *vy};
  }
  const pdf::Array* w2 = cid->array_at(doc, "W2");
  if (!w2) return;
  // [c [w1 vx vy ...]] or [c_first c_last w1 vx vy], at most a font's codes.
  for (std::size_t i = 0; i < w2->size();) {
    auto c = number(doc, &(*w2)[i]);
    if (!c || *c < 0 || *c > 65535) return;
    const pdf::Object& next = i + 1 < w2->size() ? doc.resolve((*w2)[i + 1]) : pdf::Object();
    if (const pdf::Array* list = next.as_array()) {
      for (std::size_t k = 0; k + 2 < list->size() && *c + static_cast<double>(k / 3) <= 65535; k += 3) {
        auto w1 = number(doc, &(*list)[k]), vx = number(doc, &(*list)[k + 1]), vy = number(doc, &(*list)[k + 2]);
        if (w1 && vx && vy)
          out.vertical_metrics[static_cast<std::uint16_t>(*c + static_cast<double>(k / 3))] = {*w1, *vx, *vy};
      }
      i += 2;
      continue;
    }
    if (i + 4 >= w2->size()) return;
    auto last = number(doc, &(*w2)[i + 1]);
    auto w1 = number(doc, &(*w2)[i + 2]), vx = number(doc, &(*w2)[i + 3]), vy = number(doc, &(*w2)[i + 4]);
    if (!last || !w1 || !vx || !vy || *last < *c || *last > 65535) return;
    for (double code = *c; code <= *last; ++code)
      out.vertical_metrics[static_cast<std::uint16_t>(code)] = {*w1, *vx, *vy};
    i += 5;
  }
}

// A vertical Identity font has the widths its horizontal twin would have.
std::optional<metrics::FontWidths> composite_widths(const pdf::Document& doc, const pdf::Dictionary& font) {
  const pdf::Name* encoding = font.name_at(doc, "Encoding");
  if (!encoding || encoding->bytes != "Identity-V") return std::nullopt;
  pdf::Dictionary horizontal = font;
  horizontal.set("Encoding", pdf::Object::name("Identity-H"));
  return metrics::font_widths_from_dict(doc, horizontal);
}

}  // namespace

FontWidthsMap redaction_font_widths(const pdf::Document& doc, const pdf::Dictionary& resources) {
  FontWidthsMap fonts;
  const pdf::Dictionary* dict = resources.dict_at(doc, "Font");
  if (!dict) return fonts;
  for (std::size_t i = 0; i < dict->size(); ++i) {
    const pdf::Object& object = doc.resolve(dict->value_at(i));
    const pdf::Dictionary* font = object.as_dict();
    if (!font) continue;
    const pdf::Object* subtype = font->get("Subtype");
    FilterFont entry;
    if (subtype && subtype->is_name("Type3")) {
      entry = type3_font(doc, *font);
      entry.type3 = true;
    } else if (subtype && subtype->is_name("Type0")) {
      read_vertical(doc, *font, entry);
      entry.widths = entry.vertical ? composite_widths(doc, *font) : simple_widths(doc, *font);
      const Reach reach = font_reach(doc, *font);
      entry.descent = reach.descent;
      entry.ascent = reach.ascent;
    } else {
      entry.widths = simple_widths(doc, *font);
      const Reach reach = font_reach(doc, *font);
      entry.descent = reach.descent;
      entry.ascent = reach.ascent;
    }
    fonts.insert_or_assign(dict->keys()[i], std::move(entry));
  }
  return fonts;
}

}  // namespace vellum::redact::detail
