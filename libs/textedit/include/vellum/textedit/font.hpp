#pragma once
// What text editing knows of one font dictionary: how the codes of a shown string become text,
// how new text becomes codes again, how wide a code string is, and the style hints (bold,
// italic, serif, monospace, the name) that the run listing shows and that choose a standard
// face when the font's own encoding cannot show new text.
//
// A simple font's code reads as its ToUnicode entry, else as the glyph its Encoding (base
// encoding and Differences) names, else as the glyph the embedded program's own encoding gives
// it (by the glyph's name); new text is encoded through the inverse of the same chain.
//
// Nothing here fails: a missing or malformed entry leaves its field at the default. A font
// program is never parsed for its metrics; an embedded one is only asked whether it holds the
// glyph of a code that new text would use (subsets keep only the glyphs their text needed) and,
// where no Encoding names a code, which glyph its own encoding gives it.
// Everything answered is a value the caller owns; nothing refers to the document.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/metrics/font_metrics.hpp"
#include "vellum/textedit/error.hpp"

namespace vellum::textedit {

using Code = std::uint16_t;

// The glyphs of a font's embedded program (FontFile, FontFile2, FontFile3, or a Type3 font's
// CharProcs). Made by analyze_font; the program is read on the first question and the answers
// are kept, so copies of one FontInfo share the work. Not safe to ask from two threads at once.
class EmbeddedGlyphs {
 public:
  virtual ~EmbeddedGlyphs() = default;
  // Whether the code shows a glyph of the program, found as viewers find it; unless `shown` is
  // white space, the glyph must also draw something. True when the program cannot be read.
  virtual bool shows(Code code, char32_t shown) const = 0;
  // The text of the glyph the program's own encoding gives a simple font's code, read from the
  // glyph's name (empty for a name that stands for nothing known); none when the encoding gives
  // the code no glyph or the program cannot be read.
  virtual std::optional<std::string> builtin_text(Code) const { return std::nullopt; }
  // Every code whose builtin_text is exactly the character, in code order.
  virtual std::vector<Code> builtin_codes(char32_t) const { return {}; }
};

struct FontInfo {
  std::optional<metrics::FontWidths> widths;          // simple fonts: the document layer's, or standard metrics
  std::string base_font;                              // BaseFont without a subset prefix
  std::optional<std::vector<std::uint8_t>> encoding;  // WinAnsiEncoding-based: its Differences codes
  std::map<Code, std::string> to_unicode;             // from the ToUnicode CMap
  std::map<char32_t, Code> from_unicode;              // one-character entries of to_unicode, reversed
  std::map<Code, double> cid_widths;                  // Type0: the descendant's W
  double default_width = 0;                           // Type0: DW (1000 without one); else 0
  bool two_byte = false;                              // Subtype Type0
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool monospace = false;
  std::shared_ptr<const EmbeddedGlyphs> glyphs;  // null without an embedded program
  // Simple fonts: the text of each code the Encoding entry names (base encoding, Differences;
  // empty for a glyph name that stands for nothing known), and the reverse of its one-character
  // entries.
  std::map<Code, std::string> encoding_text;
  std::map<char32_t, std::vector<Code>> encoding_codes;
  bool builtin_encoding = false;  // codes the Encoding leaves out take the program's own encoding
  // Codes that read as more than one character (ligatures), longest first: new text takes them
  // where it spells them.
  std::vector<std::pair<std::vector<char32_t>, Code>> sequences;
  std::optional<double> space_width;  // the width (thousandths) of a code that reads as a space
};

// Resource name to font, for one page.
using FontMap = std::map<std::string, FontInfo>;

// The fonts of the page's effective Resources (its own, else the ones it inherits), by resource
// name. A page that cannot be read gives an empty map.
FontMap page_font_map(const doc::DocModel& model, std::uint32_t page_index);
// The same, the page found in a lookup taken from this model.
FontMap page_font_map(const doc::DocModel& model, const doc::PageLookup& pages, std::uint32_t page_index);

FontInfo analyze_font(const doc::DocModel& model, const pdf::Dictionary& font);

// Code to text, from a ToUnicode CMap's bfchar and bfrange sections; what cannot be read is
// skipped, and the work is bounded for hostile CMaps.
std::map<Code, std::string> parse_tounicode(std::string_view cmap);

// The text of shown code bytes (U+FFFD for a code without text).
std::string decode_shown_text(const FontInfo& font, std::string_view codes);

// One code of a run's text as it was read: the code, and where the text it reads as ends in the
// run's text. A space the text reads where no code shows one (a wide TJ number, a gap between
// pieces) has no code.
struct ShownCode {
  std::optional<Code> code;
  std::size_t end = 0;
  friend bool operator==(const ShownCode&, const ShownCode&) = default;
};

// The same decoding, appended to `text`, each code's end recorded in `shown`.
void decode_shown_codes(const FontInfo& font, std::string_view codes, std::string& text, std::vector<ShownCode>& shown);

// The text a run reads as and its codes, in drawing order: what new text for the run may keep.
struct ShownText {
  std::string_view text;
  std::span<const ShownCode> codes;
};

// The codes of a text in the font's own encoding, or every character without one (once each,
// in order of first appearance).
std::expected<std::string, std::vector<char32_t>> encode_for_font(const FontInfo& font, std::string_view text);

// Width of the codes in text space per unit of font size; none without a width source.
std::optional<double> text_width_for_font(const FontInfo& font, std::string_view codes);

// --- codes for new text ---------------------------------------------------------------------

// A space the font cannot show, written as a TJ number before the code at `at` (a byte offset
// into the codes; their size for the end).
struct TextGap {
  std::size_t at = 0;
  double number = 0;  // thousandths of text space, negative: it moves the text forward
  friend bool operator==(const TextGap&, const TextGap&) = default;
};

// One stretch of new text's codes: in the font's own encoding (no face), or in WinAnsiEncoding
// shown in one of the four Helvetica faces. Only the font's own codes have gaps.
struct NewTextCodes {
  std::string codes;
  std::optional<std::string> standard_face;
  std::vector<TextGap> gaps;
};

// The face for a font's bold and italic hints: "Helvetica", "Helvetica-Oblique",
// "Helvetica-Bold" or "Helvetica-BoldOblique".
std::string standard_face_for(const FontInfo& font);

// New text in stretches, in text order. Characters that stand in the new text as they stood in
// `old` (the run's text before the edit, in the same order) keep the codes they were shown with,
// glyphs without text included: a common start and end, then whole words found again (each
// once). Every other character is typed: the font's own codes wherever a character has one and
// (for an embedded program) a glyph, a space the font cannot show becoming a gap as wide as
// `word_gap` (thousandths of text space, the gap the run's own words were set with), else the
// font's space width, else a quarter of the size; each stretch of characters the font lacks
// in WinAnsiEncoding and the standard face. A two-byte font without a ToUnicode map shows
// nothing of its own: the whole text is one stretch in the face. Empty text is one empty
// stretch of the font's own. Errors: MissingStandardGlyphs with the characters that neither
// the font nor WinAnsiEncoding has.
std::expected<std::vector<NewTextCodes>, EditTextError> codes_for_new_text(
    const FontInfo& font, std::string_view text, std::optional<double> word_gap = std::nullopt, ShownText old = {});

// The standard face some stretch falls back to; none when every one is in the font's own codes.
std::optional<std::string> fallback_face(std::span<const NewTextCodes> stretches);

// What an edit would draw in a standard face because the text's own fonts lack it: asked
// before the edit, so the editor can say so. A face the text's font already is (the same
// standard font, not embedded) draws it alike and is not named.
struct NewTextFonts {
  std::vector<std::string> fallback_fonts;  // the standard faces used, in order of first use
  std::string fallback_characters;          // the characters drawn in them, once each, in order
  friend bool operator==(const NewTextFonts&, const NewTextFonts&) = default;
};

// Takes in one stretch or piece of text in the font own drawn in a standard face instead (its
// WinAnsiEncoding codes).
void add_fallback(NewTextFonts& fonts, const FontInfo& own, const std::string& face, std::string_view winansi_codes);

// Width per unit of font size of such codes, gaps included: the font's widths for its own codes,
// the face's metrics for a standard face; none when unknown.
std::optional<double> new_text_width(const FontInfo& font, const NewTextCodes& codes);

// The number of codes and of word spaces (bytes 32 of a one-byte string) of such codes.
struct CodeCounts {
  std::size_t codes = 0;
  std::size_t spaces = 0;
};
CodeCounts count_codes(const FontInfo& font, const NewTextCodes& codes);

}  // namespace vellum::textedit
