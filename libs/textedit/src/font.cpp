// Font dictionaries: decoding, encoding and measuring text through them, and the style hints.

#include "vellum/textedit/font.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "glyphs.hpp"
#include "number_helpers.hpp"
#include "text_helpers.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/metrics/font_widths.hpp"
#include "vellum/metrics/winansi.hpp"
#include "vellum/util/text.hpp"

namespace vellum::textedit {
namespace {

// A hostile CMap or W array may name the 65,536 codes of a range again and again; the work per
// font stops here, far above what any real font needs.
constexpr std::size_t kMaxCodeAssignments = std::size_t{1} << 20;

// --- numbers ---------------------------------------------------------------------------------

double number_of(const pdf::Object* object) {
  return object == nullptr ? 0.0 : static_cast<double>(metrics::object_as_f32(*object));
}

std::uint32_t clamped_code(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

using detail::truncated_i64;

// --- ToUnicode -------------------------------------------------------------------------------

struct Token {
  bool array = false;
  std::string hex;                 // a hexadecimal token's content, trimmed
  std::vector<std::string> items;  // an array token's hexadecimal tokens
};

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

std::string trimmed(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && is_ascii_blank(s[a])) ++a;
  while (b > a && is_ascii_blank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::vector<Token> section_tokens(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '<') {
      const std::size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;
      tokens.push_back(Token{false, trimmed(text.substr(i + 1, close - i - 1)), {}});
      i = close + 1;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i + 1);
      if (close == std::string_view::npos) break;
      Token array{true, {}, {}};
      const std::string_view inside = text.substr(i + 1, close - i - 1);
      bool unclosed = false;
      for (std::size_t k = 0; k < inside.size(); ++k) {
        if (inside[k] != '<') continue;
        const std::size_t end = inside.find('>', k + 1);
        if (end == std::string_view::npos) {
          unclosed = true;
          break;
        }
        array.items.push_back(trimmed(inside.substr(k + 1, end - k - 1)));
        k = end;
      }
      tokens.push_back(std::move(array));
      if (unclosed) break;
      i = close + 1;
    } else {
      ++i;
    }
  }
  return tokens;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Code> read_code(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    const int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<Code>(value & 0xFFFF);
}

std::optional<std::vector<std::uint16_t>> read_units(std::string_view token) {
  std::size_t per_unit = 0;
  if (token.size() == 2) {
    per_unit = 2;
  } else if (!token.empty() && token.size() % 4 == 0) {
    per_unit = 4;
  } else {
    return std::nullopt;
  }
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < token.size(); i += per_unit) {
    std::uint32_t unit = 0;
    for (std::size_t k = 0; k < per_unit; ++k) {
      const int digit = hex_value(token[i + k]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    units.push_back(static_cast<std::uint16_t>(unit));
  }
  return units;
}

// Strict UTF-16: an unpaired surrogate (or nothing at all) gives no text.
std::optional<std::string> units_text(const std::vector<std::uint16_t>& units) {
  if (units.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      const char32_t c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
      util::append_utf8(out, c);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      util::append_utf8(out, u);
    }
  }
  return out;
}

// Every stretch between begin and the next end after it, in order.
std::vector<std::string_view> sections(std::string_view text, std::string_view begin, std::string_view end) {
  std::vector<std::string_view> found;
  std::size_t from = 0;
  while (true) {
    const std::size_t b = text.find(begin, from);
    if (b == std::string_view::npos) break;
    const std::size_t start = b + begin.size();
    const std::size_t e = text.find(end, start);
    if (e == std::string_view::npos) break;
    found.push_back(text.substr(start, e - start));
    from = e + end.size();
  }
  return found;
}

void read_bfchar(std::string_view section, std::map<Code, std::string>& out, std::size_t& work) {
  const std::vector<Token> tokens = section_tokens(section);
  for (std::size_t i = 0; i + 1 < tokens.size() && work < kMaxCodeAssignments; i += 2) {
    if (tokens[i].array || tokens[i + 1].array) continue;
    const auto code = read_code(tokens[i].hex);
    const auto units = read_units(tokens[i + 1].hex);
    const auto text = units ? units_text(*units) : std::nullopt;
    if (!code || !text) continue;
    out.insert_or_assign(*code, *text);
    ++work;
  }
}

void read_bfrange(std::string_view section, std::map<Code, std::string>& out, std::size_t& work) {
  const std::vector<Token> tokens = section_tokens(section);
  std::size_t i = 0;
  while (i + 2 < tokens.size() && work < kMaxCodeAssignments) {
    if (tokens[i].array || tokens[i + 1].array) {
      ++i;
      continue;
    }
    const auto low = read_code(tokens[i].hex);
    const auto high = read_code(tokens[i + 1].hex);
    const Token& destination = tokens[i + 2];
    i += 3;
    if (!low || !high) continue;
    if (destination.array) {
      for (std::size_t k = 0; k < destination.items.size() && std::uint32_t{*low} + k <= *high; ++k) {
        if (++work > kMaxCodeAssignments) return;
        const auto units = read_units(destination.items[k]);
        const auto text = units ? units_text(*units) : std::nullopt;
        if (text) out.insert_or_assign(static_cast<Code>(*low + k), *text);
      }
      continue;
    }
    const auto units = read_units(destination.hex);
    if (!units || units->empty()) continue;
    for (std::uint32_t code = *low; code <= *high; ++code) {
      if (++work > kMaxCodeAssignments) return;
      std::vector<std::uint16_t> shifted = *units;
      shifted.back() = static_cast<std::uint16_t>(shifted.back() + (code - *low));
      if (const auto text = units_text(shifted)) out.insert_or_assign(static_cast<Code>(code), *text);
    }
  }
}

// --- the parts of analyze_font ---------------------------------------------------------------

// The text of each code the Encoding names: Differences names by the glyph list, the rest by
// the base encoding (WinAnsiEncoding as code page 1252, the others by their glyph names).
void read_encoding(const doc::DocModel& model, const pdf::Dictionary& font, FontInfo& info) {
  const EncodingNames names = encoding_names(model, font);
  if (names.base == "WinAnsiEncoding") {
    info.encoding.emplace();
    for (Code code : names.differences) info.encoding->push_back(static_cast<std::uint8_t>(code));
  }
  for (Code code = 0; code < 256; ++code) {
    const bool named = std::find(names.differences.begin(), names.differences.end(), code) != names.differences.end();
    std::string text;
    if (!named && names.base == "WinAnsiEncoding") {
      const char byte = static_cast<char>(code);
      text = metrics::winansi_decode(std::string_view(&byte, 1));
      if (text == "\uFFFD") text.clear();
    } else if (const auto name = names.names.find(code); name != names.names.end()) {
      text = glyph_name_text(name->second);
    }
    if (text.empty() && !named && !names.names.contains(code)) continue;
    if (!text.empty()) {
      std::size_t pos = 0;
      const char32_t first = util::next_code_point(text, pos);
      if (pos == text.size()) info.encoding_codes[first].push_back(code);
    }
    info.encoding_text.emplace(code, std::move(text));
  }
  info.builtin_encoding = names.base.empty();
}

void read_descendant_widths(const doc::DocModel& model, const pdf::Dictionary& font, FontInfo& info) {
  const pdf::Object* descendants = followed(model, font.get("DescendantFonts"));
  const pdf::Array* list = descendants ? descendants->as_array() : nullptr;
  if (list == nullptr || list->empty()) return;
  const pdf::Object* first = model.document.follow(list->front());
  const pdf::Dictionary* cid_font = first ? first->as_dict() : nullptr;
  if (cid_font == nullptr) return;
  if (const pdf::Object* dw = followed(model, cid_font->get("DW"))) info.default_width = number_of(dw);
  const pdf::Object* w = followed(model, cid_font->get("W"));
  const pdf::Array* groups = w ? w->as_array() : nullptr;
  if (groups == nullptr) return;
  std::size_t work = 0;
  std::size_t k = 0;
  while (k < groups->size() && work < kMaxCodeAssignments) {
    const std::uint32_t c = clamped_code(number_of(&(*groups)[k]));
    if (k + 1 >= groups->size()) break;
    const pdf::Object* second = model.document.follow((*groups)[k + 1]);
    if (second != nullptr && second->as_array() != nullptr) {
      const pdf::Array& widths = *second->as_array();
      for (std::size_t i = 0; i < widths.size() && work < kMaxCodeAssignments; ++i, ++work) {
        const std::uint64_t code = std::uint64_t{c} + i;
        if (code > 0xFFFF) break;
        info.cid_widths.insert_or_assign(static_cast<Code>(code), number_of(&widths[i]));
      }
      k += 2;
      continue;
    }
    if (k + 2 >= groups->size()) break;
    const std::uint32_t c2 = clamped_code(number_of(&(*groups)[k + 1]));
    const double width = number_of(&(*groups)[k + 2]);
    if (c2 >= c && c2 - c <= 65535) {
      for (std::uint32_t code = c; code <= std::min<std::uint32_t>(c2, 65535) && work < kMaxCodeAssignments;
           ++code, ++work) {
        info.cid_widths.insert_or_assign(static_cast<Code>(code), width);
      }
    }
    k += 3;
  }
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

void set_style(const std::string& whole_name, std::optional<std::int64_t> flags, FontInfo& info) {
  const std::string whole = ascii_lower(whole_name);
  const std::string base = ascii_lower(info.base_font);
  const auto flag = [&](std::int64_t bit) { return flags && (*flags & bit) != 0; };
  info.bold = whole.find("bold") != whole.npos || flag(262144);
  info.italic = contains_any(whole, {"italic", "oblique"}) || flag(64);
  info.monospace = contains_any(base, {"courier", "mono", "consolas", "menlo", "typewriter", "code"}) || flag(1);
  const bool serif_word =
      contains_any(base, {"times", "georgia", "garamond", "cambria", "palatino", "book", "minion", "baskerville",
                          "caslon", "century", "roman", "didot", "bodoni", "charter"}) ||
      (base.find("serif") != base.npos && base.find("sans") == base.npos);
  if (contains_any(base, {"sans", "helvetica", "arial", "calibri", "verdana", "gothic", "grotesk"})) {
    info.serif = false;
  } else if (info.monospace || serif_word || !flags) {
    info.serif = serif_word && !info.monospace;
  } else {
    info.serif = flag(2);
  }
}

// The codes of a string and their texts, one per character of the text they were made from.
template <typename F>
void for_each_code(const FontInfo& font, std::string_view codes, F&& f) {
  if (font.two_byte) {
    std::size_t i = 0;
    for (; i + 1 < codes.size(); i += 2)
      f(static_cast<Code>((static_cast<std::uint8_t>(codes[i]) << 8) | static_cast<std::uint8_t>(codes[i + 1])));
    if (i < codes.size()) f(static_cast<Code>(static_cast<std::uint8_t>(codes[i])));
  } else {
    for (char c : codes) f(static_cast<Code>(static_cast<std::uint8_t>(c)));
  }
}

// A simple font without ToUnicode or a WinAnsiEncoding base reads what else is left below 128
// as ASCII.
bool ascii_fallback(const FontInfo& font) { return !font.two_byte && font.to_unicode.empty() && !font.encoding; }

// A code's text through the chain: ToUnicode, the Encoding, the program's own encoding (left
// out without read_program, which keeps the embedded program unread), and for fonts that name
// nothing else the ASCII character; empty for none.
std::string code_text(const FontInfo& font, Code code, bool read_program = true) {
  if (const auto found = font.to_unicode.find(code); found != font.to_unicode.end()) return found->second;
  if (font.two_byte) return {};
  if (const auto found = font.encoding_text.find(code); found != font.encoding_text.end()) return found->second;
  if (read_program && font.builtin_encoding && font.glyphs) {
    if (auto text = font.glyphs->builtin_text(code)) return std::move(*text);
  }
  if (ascii_fallback(font) && code < 0x80) {
    std::string text;
    util::append_utf8(text, code);
    return text;
  }
  return {};
}

bool reads_as(const FontInfo& font, Code code, char32_t c) {
  std::string one;
  util::append_utf8(one, c);
  return code_text(font, code) == one;
}

// Every code that reads as the character through the whole chain, ToUnicode's first.
std::vector<Code> candidate_codes(const FontInfo& font, char32_t c) {
  std::vector<Code> out;
  const auto add = [&](Code code) {
    if (std::find(out.begin(), out.end(), code) == out.end() && reads_as(font, code, c)) out.push_back(code);
  };
  if (const auto found = font.from_unicode.find(c); found != font.from_unicode.end()) {
    if (font.two_byte || found->second <= 255) out.push_back(found->second);
  }
  if (font.two_byte) return out;
  if (const auto found = font.encoding_codes.find(c); found != font.encoding_codes.end()) {
    for (Code code : found->second) add(code);
  }
  if (font.builtin_encoding && font.glyphs) {
    for (Code code : font.glyphs->builtin_codes(c)) add(code);
  }
  if (ascii_fallback(font) && c < 0x80) add(static_cast<Code>(c));
  return out;
}

void append_code(const FontInfo& font, Code code, std::string& out) {
  if (font.two_byte) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

// How the encoder treats the font's program and spaces.
struct EncodeRule {
  bool glyphs_checked = false;  // a code counts only when the program shows its glyph
  std::optional<double> gap;    // the width of a space the font cannot show; none: it is missing
};

struct Encoded {
  std::string codes;
  std::vector<TextGap> gaps;
  std::vector<char32_t> missing;  // once each, in order of first appearance
};

// One step of encoding: the codes of a character or of a ligature, a space shown as a gap, or a
// character the font cannot show.
struct EncodedPart {
  std::string codes;
  std::optional<double> gap;
  std::optional<char32_t> missing;
};

// Codes new text keeps from the old run, by the place of the first character they read as: how
// many characters they stand for, and the code bytes.
using KeptCodes = std::map<std::size_t, std::pair<std::size_t, std::string>>;

// The text through the inverse of the code chain: at each place the codes kept there, else the
// longest stretch that one code reads as (a ligature), else the character's first code.
std::vector<EncodedPart> encode_parts(const FontInfo& font, const std::vector<char32_t>& chars, const EncodeRule& rule,
                                      const KeptCodes& kept = {}) {
  const auto shows = [&](Code code, char32_t c) {
    return !rule.glyphs_checked || !font.glyphs || font.glyphs->shows(code, c);
  };
  std::vector<EncodedPart> out;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (const auto found = kept.find(i); found != kept.end()) {
      out.emplace_back().codes = found->second.second;
      i += found->second.first;
      continue;
    }
    const auto rest = std::span(chars).subspan(i);
    const auto sequence = std::find_if(font.sequences.begin(), font.sequences.end(), [&](const auto& entry) {
      const auto& [seq, code] = entry;
      return seq.size() <= rest.size() && std::equal(seq.begin(), seq.end(), rest.begin()) && shows(code, seq.front());
    });
    EncodedPart& part = out.emplace_back();
    if (sequence != font.sequences.end()) {
      append_code(font, sequence->second, part.codes);
      i += sequence->first.size();
      continue;
    }
    const char32_t c = chars[i++];
    const std::vector<Code> codes = candidate_codes(font, c);
    const auto shown = std::find_if(codes.begin(), codes.end(), [&](Code code) { return shows(code, c); });
    if (shown != codes.end()) {
      append_code(font, *shown, part.codes);
    } else if (c == U' ' && rule.gap) {
      part.gap = *rule.gap;
    } else {
      part.missing = c;
    }
  }
  return out;
}

// A part the font shows on the end of codes: its codes, or its gap (a gap already standing
// there growing by it).
void append_part(const EncodedPart& part, std::string& codes, std::vector<TextGap>& gaps) {
  if (!part.gap) {
    codes += part.codes;
  } else if (!gaps.empty() && gaps.back().at == codes.size()) {
    gaps.back().number -= *part.gap;
  } else {
    gaps.push_back({codes.size(), -*part.gap});
  }
}

// The whole text, or every character the font cannot show (once each, in order of first
// appearance); spaces become gaps as the rule says.
Encoded encode_text(const FontInfo& font, std::string_view text, const EncodeRule& rule) {
  Encoded out;
  for (const EncodedPart& part : encode_parts(font, code_points(text), rule)) {
    if (part.missing) {
      if (std::find(out.missing.begin(), out.missing.end(), *part.missing) == out.missing.end())
        out.missing.push_back(*part.missing);
    } else {
      append_part(part, out.codes, out.gaps);
    }
  }
  return out;
}

// The codes that read as more than one character (ligatures), longest first.
std::vector<std::pair<std::vector<char32_t>, Code>> sequence_codes(const FontInfo& font) {
  std::vector<std::pair<std::vector<char32_t>, Code>> out;
  const auto add = [&](Code code, const std::string& text) {
    std::vector<char32_t> chars = code_points(text);
    if (chars.size() >= 2 && (font.two_byte || code <= 255) && code_text(font, code) == text)
      out.emplace_back(std::move(chars), code);
  };
  for (const auto& [code, text] : font.to_unicode) add(code, text);
  for (const auto& [code, text] : font.encoding_text) add(code, text);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return out;
}

// The widths of a standard font the file names without widths and without a program of its own:
// the standard metrics of each code's glyph, read through the font's encoding (the Encoding
// entry, StandardEncoding where it names nothing). None for any other font.
std::optional<metrics::FontWidths> standard_widths(const FontInfo& info) {
  const auto standard = metrics::standard_base_font_metrics(info.base_font);
  if (!standard) return std::nullopt;
  metrics::FontWidths widths;
  for (Code code = 0; code < 256; ++code) {
    std::string text;
    if (const auto named = info.encoding_text.find(code); named != info.encoding_text.end()) {
      text = named->second;
    } else if (info.builtin_encoding) {
      text = glyph_name_text(standard_glyph_name("StandardEncoding", static_cast<std::uint8_t>(code)));
    }
    const auto winansi = text.empty() ? std::nullopt : std::optional(metrics::winansi_encode(text));
    if (!winansi || !*winansi || (*winansi)->size() != 1) continue;
    const auto width = standard->widths.find(static_cast<std::uint8_t>((**winansi)[0]));
    if (width != standard->widths.end()) widths.widths.emplace(code, width->second);
  }
  return widths;
}

// The width of a code that reads as a space, from the font's widths (before any program is read).
std::optional<double> space_width(const FontInfo& font) {
  if (!font.widths) return std::nullopt;
  for (Code code = 0; code < 256; ++code) {
    if (code_text(font, code, /*read_program=*/false) != " ") continue;
    const char byte = static_cast<char>(code);
    if (const auto width = metrics::font_text_width(*font.widths, std::string_view(&byte, 1)); width && *width > 0)
      return *width;
  }
  return std::nullopt;
}

}  // namespace

std::map<Code, std::string> parse_tounicode(std::string_view cmap) {
  const std::string text = valid_utf8(cmap);
  std::map<Code, std::string> out;
  std::size_t work = 0;
  for (std::string_view section : sections(text, "beginbfchar", "endbfchar")) read_bfchar(section, out, work);
  for (std::string_view section : sections(text, "beginbfrange", "endbfrange")) read_bfrange(section, out, work);
  return out;
}

FontInfo analyze_font(const doc::DocModel& model, const pdf::Dictionary& font) {
  FontInfo info;
  const pdf::Object* subtype = font.get("Subtype");
  if (subtype != nullptr && subtype->is_name("Type0")) {
    info.two_byte = true;
    info.default_width = 1000;
  } else {
    info.widths = metrics::font_widths_from_dict(model.document, font);
  }
  if (const pdf::Object* to_unicode = font.get("ToUnicode")) {
    if (const auto ref = to_unicode->as_reference()) {
      if (auto data = doc::doc_stream_content(model, *ref)) {
        info.to_unicode = parse_tounicode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
      }
    }
  }
  for (const auto& [code, text] : info.to_unicode) {
    std::size_t pos = 0;
    const char32_t first = util::next_code_point(text, pos);
    if (pos == text.size()) info.from_unicode.emplace(first, code);
  }
  if (info.two_byte) read_descendant_widths(model, font, info);

  std::string whole_name;
  if (const pdf::Object* base = font.get("BaseFont"); base != nullptr && base->as_name() != nullptr) {
    whole_name = valid_utf8(base->as_name()->bytes);
  }
  const std::size_t plus = whole_name.find('+');
  info.base_font = plus == 6 ? whole_name.substr(7) : whole_name;

  std::optional<std::int64_t> flags;
  const pdf::Object* descriptor = followed(model, font.get("FontDescriptor"));
  if (const pdf::Dictionary* dict = descriptor ? descriptor->as_dict() : nullptr) {
    if (const pdf::Object* value = dict->get("Flags")) flags = truncated_i64(number_of(model.document.follow(*value)));
  }
  set_style(whole_name, flags, info);
  info.glyphs = embedded_glyphs(model, font, info.two_byte);
  if (!info.two_byte) {
    read_encoding(model, font, info);
    // A standard font may leave its widths out: a viewer draws it with the standard metrics,
    // glyph by glyph through its whole encoding (the metrics library's reading leaves the codes
    // an encoding's Differences rename without a width).
    const bool simple = subtype != nullptr &&
                        (subtype->is_name("Type1") || subtype->is_name("MMType1") || subtype->is_name("TrueType"));
    if (!info.glyphs && simple && (!info.widths || !font.get("Widths"))) {
      if (auto standard = standard_widths(info)) info.widths = std::move(standard);
    }
    info.space_width = space_width(info);
  }
  info.sequences = sequence_codes(info);
  return info;
}

FontMap page_font_map(const doc::DocModel& model, std::uint32_t page_index) {
  return page_font_map(model, doc::PageLookup(model), page_index);
}

FontMap page_font_map(const doc::DocModel& model, const doc::PageLookup& pages, std::uint32_t page_index) {
  FontMap map;
  auto resources = doc::doc_page_resources(model, pages, page_index);
  if (!resources) return map;
  const pdf::Dictionary* fonts = resources->dict_at(model.document, "Font");
  if (fonts == nullptr) return map;
  for (std::size_t i = 0; i < fonts->size(); ++i) {
    const pdf::Object* font = model.document.follow(fonts->value_at(i));
    if (const pdf::Dictionary* dict = font ? font->as_dict() : nullptr)
      map.insert_or_assign(valid_utf8(fonts->keys()[i]), analyze_font(model, *dict));
  }
  return map;
}

std::string decode_shown_text(const FontInfo& font, std::string_view codes) {
  std::string out;
  std::vector<ShownCode> shown;
  decode_shown_codes(font, codes, out, shown);
  return out;
}

void decode_shown_codes(const FontInfo& font, std::string_view codes, std::string& text,
                        std::vector<ShownCode>& shown) {
  for_each_code(font, codes, [&](Code code) {
    const std::string one = code_text(font, code);
    if (one.empty()) {
      util::append_utf8(text, 0xFFFD);
    } else {
      text += one;
    }
    shown.push_back({code, text.size()});
  });
}

std::expected<std::string, std::vector<char32_t>> encode_for_font(const FontInfo& font, std::string_view text) {
  Encoded encoded = encode_text(font, text, {});
  if (!encoded.missing.empty()) return std::unexpected(std::move(encoded.missing));
  return std::move(encoded.codes);
}

std::optional<double> text_width_for_font(const FontInfo& font, std::string_view codes) {
  if (font.two_byte) {
    if (font.cid_widths.empty() && font.default_width == 0) return std::nullopt;
    double total = 0;
    for_each_code(font, codes, [&](Code code) {
      const auto found = font.cid_widths.find(code);
      total += found != font.cid_widths.end() ? found->second : font.default_width;
    });
    return total / 1000;
  }
  if (!font.widths) return std::nullopt;
  const auto width = metrics::font_text_width(*font.widths, codes);
  if (!width) return std::nullopt;
  return *width / 1000;
}

std::string standard_face_for(const FontInfo& font) {
  if (font.bold) return font.italic ? "Helvetica-BoldOblique" : "Helvetica-Bold";
  return font.italic ? "Helvetica-Oblique" : "Helvetica";
}

namespace {

// A space shown as a gap is as wide as the run's word gap, else the font's space, else a
// quarter of the size.
constexpr double kQuarterSize = 250;

}  // namespace

namespace {

// The characters the run's font has no code (or no glyph) for, in WinAnsiEncoding, as stretches
// of their own between the font's own: one stretch per change of font.
struct StretchCut {
  std::vector<NewTextCodes> stretches;
  std::string fallback_text;      // the characters of the open stretch in the standard face
  std::vector<char32_t> unshown;  // neither the font nor WinAnsiEncoding has them, once each
};

void close_fallback(StretchCut& cut, const std::string& face) {
  if (cut.fallback_text.empty()) return;
  auto winansi = metrics::winansi_encode(cut.fallback_text);
  if (winansi) {
    cut.stretches.push_back(NewTextCodes{std::move(*winansi), face, {}});
  } else {
    for (char32_t c : winansi.error())
      if (std::find(cut.unshown.begin(), cut.unshown.end(), c) == cut.unshown.end()) cut.unshown.push_back(c);
  }
  cut.fallback_text.clear();
}

}  // namespace

namespace {

// One code of the old run: the characters it reads as, its bytes (empty for a space no code shows).
struct OldCode {
  std::vector<char32_t> chars;
  std::string bytes;
};

// The old run's codes, or nothing when they do not read as its text from start to end.
std::vector<OldCode> old_codes(const FontInfo& font, ShownText old) {
  std::vector<OldCode> out;
  std::size_t from = 0;
  for (const ShownCode& shown : old.codes) {
    if (shown.end <= from || shown.end > old.text.size()) return {};
    OldCode& code = out.emplace_back();
    code.chars = code_points(old.text.substr(from, shown.end - from));
    if (shown.code) append_code(font, *shown.code, code.bytes);
    from = shown.end;
  }
  if (from != old.text.size()) return {};
  return out;
}

bool stands_at(const std::vector<char32_t>& chars, std::size_t at, const OldCode& code) {
  return at <= chars.size() && code.chars.size() <= chars.size() - at &&
         std::equal(code.chars.begin(), code.chars.end(), chars.begin() + static_cast<std::ptrdiff_t>(at));
}

bool is_word_break(const OldCode& code) { return std::any_of(code.chars.begin(), code.chars.end(), is_white); }

// The characters of new text that stand as they stood in the old codes and the codes they keep:
// with `ends`, the common start and end code by code first; then, between them, each whole word
// found again among the old words between them, the first not yet taken.
KeptCodes kept_codes(const std::vector<OldCode>& codes, const std::vector<char32_t>& chars, bool ends) {
  KeptCodes kept;
  const auto keep = [&](std::size_t at, const OldCode& code) {
    if (!code.bytes.empty()) kept.insert_or_assign(at, std::pair(code.chars.size(), code.bytes));
  };
  std::size_t start = 0;
  std::size_t first = 0;
  for (; ends && first < codes.size() && stands_at(chars, start, codes[first]); ++first) {
    keep(start, codes[first]);
    start += codes[first].chars.size();
  }
  std::size_t end = chars.size();
  std::size_t last = codes.size();
  for (; ends && last > first && codes[last - 1].chars.size() <= end - start &&
         stands_at(chars, end - codes[last - 1].chars.size(), codes[last - 1]);
       --last) {
    end -= codes[last - 1].chars.size();
    keep(end, codes[last - 1]);
  }

  // The old words by their text, each with the places of its codes, first to last.
  struct OldWords {
    std::vector<std::pair<std::size_t, std::size_t>> places;  // first code, number of codes
    std::size_t taken = 0;
  };
  std::map<std::vector<char32_t>, OldWords> words;
  for (std::size_t i = first; i < last;) {
    if (is_word_break(codes[i])) {
      ++i;
      continue;
    }
    std::vector<char32_t> word;
    const std::size_t from = i;
    for (; i < last && !is_word_break(codes[i]); ++i)
      word.insert(word.end(), codes[i].chars.begin(), codes[i].chars.end());
    words[std::move(word)].places.emplace_back(from, i - from);
  }
  std::size_t at = start;
  while (at < end) {
    if (is_white(chars[at])) {
      ++at;
      continue;
    }
    std::size_t stop = at;
    while (stop < end && !is_white(chars[stop])) ++stop;
    const std::vector<char32_t> word(chars.begin() + static_cast<std::ptrdiff_t>(at),
                                     chars.begin() + static_cast<std::ptrdiff_t>(stop));
    if (const auto found = words.find(word);
        found != words.end() && found->second.taken < found->second.places.size()) {
      const auto [from, count] = found->second.places[found->second.taken++];
      std::size_t place = at;
      for (std::size_t i = from; i < from + count; ++i) {
        keep(place, codes[i]);
        place += codes[i].chars.size();
      }
    }
    at = stop;
  }
  return kept;
}

std::size_t kept_characters(const KeptCodes& kept) {
  std::size_t count = 0;
  for (const auto& [at, codes] : kept) count += codes.first;
  return count;
}

// The kept codes of the way that keeps more characters: a common start and end (an edit inside
// the text), or whole words alone (words moved, where a common start may cut a word).
KeptCodes kept_codes(const FontInfo& font, const std::vector<char32_t>& chars, ShownText old) {
  const std::vector<OldCode> codes = old_codes(font, old);
  if (codes.empty()) return {};
  KeptCodes with_ends = kept_codes(codes, chars, true);
  KeptCodes words = kept_codes(codes, chars, false);
  return kept_characters(words) > kept_characters(with_ends) ? std::move(words) : std::move(with_ends);
}

}  // namespace

std::expected<std::vector<NewTextCodes>, EditTextError> codes_for_new_text(const FontInfo& font, std::string_view text,
                                                                           std::optional<double> word_gap,
                                                                           ShownText old) {
  const std::string face = standard_face_for(font);
  if (font.two_byte && font.from_unicode.empty()) {
    auto winansi = metrics::winansi_encode(text);
    if (!winansi) return std::unexpected(EditTextError::missing_standard_glyphs(std::move(winansi.error())));
    return std::vector<NewTextCodes>{NewTextCodes{std::move(*winansi), face, {}}};
  }
  const std::vector<char32_t> chars = code_points(text);
  const KeptCodes kept = kept_codes(font, chars, old);
  const double gap = word_gap.value_or(font.space_width.value_or(kQuarterSize));
  StretchCut cut;
  NewTextCodes own;
  bool own_open = false;
  const auto close_own = [&] {
    if (!own_open) return;
    cut.stretches.push_back(std::move(own));
    own = {};
    own_open = false;
  };
  for (const EncodedPart& part : encode_parts(font, chars, {.glyphs_checked = true, .gap = gap}, kept)) {
    if (part.missing) {
      close_own();
      util::append_utf8(cut.fallback_text, *part.missing);
      continue;
    }
    // A space the font has no glyph for stays with the face's stretch it follows.
    if (part.gap && !cut.fallback_text.empty()) {
      cut.fallback_text += ' ';
      continue;
    }
    close_fallback(cut, face);
    own_open = true;
    append_part(part, own.codes, own.gaps);
  }
  close_own();
  close_fallback(cut, face);
  if (!cut.unshown.empty()) return std::unexpected(EditTextError::missing_standard_glyphs(std::move(cut.unshown)));
  if (cut.stretches.empty()) cut.stretches.push_back(NewTextCodes{});
  return std::move(cut.stretches);
}

void add_fallback(NewTextFonts& fonts, const FontInfo& own, const std::string& face, std::string_view winansi_codes) {
  if (!own.glyphs && own.base_font == face) return;
  if (std::find(fonts.fallback_fonts.begin(), fonts.fallback_fonts.end(), face) == fonts.fallback_fonts.end())
    fonts.fallback_fonts.push_back(face);
  for (char32_t c : code_points(metrics::winansi_decode(winansi_codes))) {
    const std::string one = utf8_of({c});
    if (!is_white(c) && fonts.fallback_characters.find(one) == std::string::npos) fonts.fallback_characters += one;
  }
}

std::optional<std::string> fallback_face(std::span<const NewTextCodes> stretches) {
  for (const NewTextCodes& stretch : stretches)
    if (stretch.standard_face) return stretch.standard_face;
  return std::nullopt;
}

namespace {

// The widths of the four faces new text may fall back to: constant tables, made once.
const std::optional<metrics::FontWidths>& face_metrics(std::string_view face) {
  static const std::optional<metrics::FontWidths> faces[] = {
      metrics::standard_font_metrics("Helvetica"), metrics::standard_font_metrics("Helvetica-Oblique"),
      metrics::standard_font_metrics("Helvetica-Bold"), metrics::standard_font_metrics("Helvetica-BoldOblique")};
  static const std::optional<metrics::FontWidths> none;
  if (face == "Helvetica") return faces[0];
  if (face == "Helvetica-Oblique") return faces[1];
  if (face == "Helvetica-Bold") return faces[2];
  if (face == "Helvetica-BoldOblique") return faces[3];
  return none;
}

}  // namespace

std::optional<double> new_text_width(const FontInfo& font, const NewTextCodes& codes) {
  if (!codes.standard_face) {
    auto width = text_width_for_font(font, codes.codes);
    if (!width) return std::nullopt;
    for (const TextGap& gap : codes.gaps) *width -= gap.number / 1000;
    return width;
  }
  const auto& metrics = face_metrics(*codes.standard_face);
  if (!metrics) return std::nullopt;
  const auto width = metrics::font_text_width(*metrics, codes.codes);
  if (!width) return std::nullopt;
  return *width / 1000;
}

CodeCounts count_codes(const FontInfo& font, const NewTextCodes& codes) {
  const std::size_t bytes = codes.codes.size();
  if (font.two_byte && !codes.standard_face) return {bytes - bytes / 2, 0};
  return {bytes, static_cast<std::size_t>(std::count(codes.codes.begin(), codes.codes.end(), ' '))};
}

}  // namespace vellum::textedit
