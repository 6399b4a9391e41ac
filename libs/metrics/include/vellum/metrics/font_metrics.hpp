#pragma once
// Glyph widths of one font and measuring byte strings with them.
//
// Widths are in glyph space: thousandths of the font size. Every function here is pure and
// may run on any thread; the built-in tables are constant data.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::metrics {

struct FontWidths {
  std::optional<double> default_width;     // width of a code without an entry (composite fonts)
  std::map<std::uint16_t, double> widths;  // glyph code -> width
  bool two_byte = false;                   // codes are two bytes, big-endian

  friend bool operator==(const FontWidths&, const FontWidths&) = default;
};

// One code of a byte string.
struct GlyphCode {
  std::size_t start = 0;  // byte offset of the code
  std::size_t end = 0;    // one past its last byte
  double width = 0;
  bool is_space = false;  // the single byte 32, the code that word spacing applies to

  friend bool operator==(const GlyphCode&, const GlyphCode&) = default;
};

// The built-in widths of a standard font, by its exact, case-sensitive name: the standard-14
// names of Helvetica, Times and Courier (all four Courier styles share one table, the oblique
// Helveticas use the upright ones), the form names Helv, TiRo and Cour, and the office names of
// the same faces (Arial, ArialMT, Arial,Bold, TimesNewRomanPS-BoldMT, CourierNew, ...). The codes
// 32 to 255 of WinAnsiEncoding whose width is not 0; no default width. Nothing for any other
// name (Symbol, ZapfDingbats, ZaDb, subset-prefixed names).
std::optional<FontWidths> standard_font_metrics(std::string_view font_name);

// standard_font_metrics for the BaseFont of a font dictionary, where the form names (Helv, TiRo,
// Cour) name no standard font.
std::optional<FontWidths> standard_base_font_metrics(std::string_view base_font);

// The codes of a byte string with their widths. Nothing when a two-byte font gets an odd
// number of bytes, or when a code has no width and there is no default width.
std::optional<std::vector<GlyphCode>> glyph_code_runs(const FontWidths& widths, std::string_view bytes);

// The sum of the code widths of a byte string (0 when it is empty); nothing as for
// glyph_code_runs. Multiply by the font size and divide by 1000 for text space.
std::optional<double> font_text_width(const FontWidths& widths, std::string_view bytes);

// An integer as f32, a real unchanged, anything else (a reference too) 0.
float object_as_f32(const pdf::Object& object);

// The object a reference points to; the reference itself when its target does not exist; any
// other object unchanged. The answer refers into doc or to object.
const pdf::Object& metrics_resolve(const pdf::Document& doc, const pdf::Object& object);

}  // namespace vellum::metrics
