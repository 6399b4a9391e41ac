/*
 * Looks up built-in width tables by font name and measures byte strings against a FontWidths. A
 * name goes through detail::standard_table to a shared constant table, and widths_of_table copies
 * that into a map from code to width. Measuring works on any FontWidths, built-in or not:
 * glyph_code_runs and font_text_width both walk the string through for_each_code, so they agree on
 * how codes are split and when a string cannot be measured. Nothing here changes shared state
 * after the name lists are set up.
 */
#include "vellum/metrics/font_metrics.hpp"

#include <array>
#include <utility>

#include "standard_widths.hpp"

namespace vellum::metrics {
namespace detail {

// Gives a pointer to a shared constant table, or nullptr for an unknown name; callers must not
// free it. With form_aliases false, Helv, TiRo and Cour are passed over, and as the second list
// does not hold them either, they end as unknown.
const StandardTable* standard_table(std::string_view name, bool form_aliases) {
  struct Entry {
    std::string_view name;
    const StandardTable* table;
    bool form_alias;
  };
  static const std::array<Entry, 15> kNames = {{
      {"Helvetica", &kHelvetica, false},
      {"Helvetica-Oblique", &kHelvetica, false},
      {"Helv", &kHelvetica, true},
      {"Helvetica-Bold", &kHelveticaBold, false},
      {"Helvetica-BoldOblique", &kHelveticaBold, false},
      {"Times-Roman", &kTimesRoman, false},
      {"TiRo", &kTimesRoman, true},
      {"Times-Bold", &kTimesBold, false},
      {"Times-Italic", &kTimesItalic, false},
      {"Times-BoldItalic", &kTimesBoldItalic, false},
      {"Courier", &kCourier, false},
      {"Courier-Bold", &kCourier, false},
      {"Courier-Oblique", &kCourier, false},
      {"Courier-BoldOblique", &kCourier, false},
      {"Cour", &kCourier, true},
  }};
  for (const Entry& entry : kNames) {
    if (entry.name == name && (form_aliases || !entry.form_alias)) return entry.table;
  }
  // The names office programs give the faces the standard fonts stand for; readers draw a font
  // of such a name that carries no widths with the standard font's metrics, and so measure here.
  struct Alias {
    std::string_view name;
    const StandardTable* table;
  };
  // Names are compared whole, so the comma, hyphen and PS spellings each need their own row. Keep
  // the array size equal to the number of rows: a larger one would compile and leave rows with an
  // empty name and a null table.
  static const std::array<Alias, 40> kAliases = {{
      {"Arial", &kHelvetica},
      {"ArialMT", &kHelvetica},
      {"Arial,Italic", &kHelvetica},
      {"Arial-Italic", &kHelvetica},
      {"Arial-ItalicMT", &kHelvetica},
      {"Helvetica,Italic", &kHelvetica},
      {"Arial,Bold", &kHelveticaBold},
      {"Arial-Bold", &kHelveticaBold},
      {"Arial-BoldMT", &kHelveticaBold},
      {"Arial,BoldItalic", &kHelveticaBold},
      {"Arial-BoldItalic", &kHelveticaBold},
      {"Arial-BoldItalicMT", &kHelveticaBold},
      {"Helvetica,Bold", &kHelveticaBold},
      {"Helvetica,BoldItalic", &kHelveticaBold},
      {"TimesNewRoman", &kTimesRoman},
      {"TimesNewRomanPS", &kTimesRoman},
      {"TimesNewRomanPSMT", &kTimesRoman},
      {"TimesNewRoman,Bold", &kTimesBold},
      {"TimesNewRoman-Bold", &kTimesBold},
      {"TimesNewRomanPS-Bold", &kTimesBold},
      {"TimesNewRomanPS-BoldMT", &kTimesBold},
      {"TimesNewRoman,Italic", &kTimesItalic},
      {"TimesNewRoman-Italic", &kTimesItalic},
      {"TimesNewRomanPS-Italic", &kTimesItalic},
      {"TimesNewRomanPS-ItalicMT", &kTimesItalic},
      {"TimesNewRoman,BoldItalic", &kTimesBoldItalic},
      {"TimesNewRoman-BoldItalic", &kTimesBoldItalic},
      {"TimesNewRomanPS-BoldItalic", &kTimesBoldItalic},
      {"TimesNewRomanPS-BoldItalicMT", &kTimesBoldItalic},
      {"CourierNew", &kCourier},
      {"CourierNewPSMT", &kCourier},
      {"CourierNew,Bold", &kCourier},
      {"CourierNew-Bold", &kCourier},
      {"CourierNewPS-BoldMT", &kCourier},
      {"CourierNew,Italic", &kCourier},
      {"CourierNew-Italic", &kCourier},
      {"CourierNewPS-ItalicMT", &kCourier},
      {"CourierNew,BoldItalic", &kCourier},
      {"CourierNew-BoldItalic", &kCourier},
      {"CourierNewPS-BoldItalicMT", &kCourier},
  }};
  for (const Alias& alias : kAliases) {
    // The form_aliases flag plays no part here, so office names are accepted for both kinds of
    // lookup.
    if (alias.name == name) return alias.table;
  }
  return nullptr;
}

}  // namespace detail

namespace {

std::optional<FontWidths> widths_of_table(const detail::StandardTable* table) {
  if (table == nullptr) return std::nullopt;
  FontWidths widths;
  for (std::size_t i = 0; i < table->size(); ++i) {
    // Index 0 stands for code 32, so index 33 is code 65. Zero entries are left out, and since no
    // default width is set, a string using such a code is reported as unmeasurable instead of
    // being counted as 0 wide.
    if ((*table)[i] != 0) widths.widths.emplace(static_cast<std::uint16_t>(32 + i), (*table)[i]);
  }
  return widths;
}

}  // namespace

std::optional<FontWidths> standard_font_metrics(std::string_view font_name) {
  return widths_of_table(detail::standard_table(font_name, true));
}

std::optional<FontWidths> standard_base_font_metrics(std::string_view base_font) {
  return widths_of_table(detail::standard_table(base_font, false));
}

namespace {

// Calls visit(start, code, width) for each code; false when a width is missing or the length
// does not fit the code size.
template <typename Visit>
bool for_each_code(const FontWidths& widths, std::string_view bytes, Visit visit) {
  const std::size_t code_length = widths.two_byte ? 2 : 1;
  // Checked before the first visit, so the read of start + 1 below cannot run past the end: three
  // bytes in a two-byte font are refused outright.
  if (bytes.size() % code_length != 0) return false;
  for (std::size_t start = 0; start < bytes.size(); start += code_length) {
    // The cast to an unsigned byte comes first because char may be signed; byte 0xE9 would
    // otherwise widen to 0xFFE9 and miss its entry.
    std::uint16_t code = static_cast<std::uint8_t>(bytes[start]);
    // The high byte comes first: 0x01 0x41 becomes code 0x0141.
    if (widths.two_byte) code = static_cast<std::uint16_t>(code << 8 | static_cast<std::uint8_t>(bytes[start + 1]));
    double width = 0;
    if (auto it = widths.widths.find(code); it != widths.widths.end()) {
      width = it->second;
    } else if (widths.default_width) {
      width = *widths.default_width;
    } else {
      // Earlier codes have already been visited by now, so callers must throw away what they
      // gathered when the answer is false.
      return false;
    }
    visit(start, code, width);
  }
  return true;
}

}  // namespace

std::optional<std::vector<GlyphCode>> glyph_code_runs(const FontWidths& widths, std::string_view bytes) {
  std::vector<GlyphCode> codes;
  const std::size_t code_length = widths.two_byte ? 2 : 1;
  codes.reserve(bytes.size() / code_length);
  const bool complete = for_each_code(widths, bytes, [&](std::size_t start, std::uint16_t code, double width) {
    // Code 32 in a two-byte font is the pair 0x00 0x20, not the single byte 32, so it is not
    // marked as a space.
    codes.push_back(GlyphCode{start, start + code_length, width, code == 32 && !widths.two_byte});
  });
  if (!complete) return std::nullopt;
  return codes;
}

std::optional<double> font_text_width(const FontWidths& widths, std::string_view bytes) {
  double total = 0;
  if (!for_each_code(widths, bytes, [&](std::size_t, std::uint16_t, double width) { total += width; })) {
    return std::nullopt;
  }
  return total;
}

float object_as_f32(const pdf::Object& object) {
  // A float holds whole numbers exactly only up to 16777216; 16777217 comes out as 16777216.
  if (const std::int64_t* integer = object.as_integer()) return static_cast<float>(*integer);
  if (const float* real = object.as_real()) return *real;
  return 0.0f;
}

const pdf::Object& metrics_resolve(const pdf::Document& doc, const pdf::Object& object) { return doc.resolve(object); }

}  // namespace vellum::metrics
