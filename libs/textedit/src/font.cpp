// Font dictionaries: decoding, encoding and measuring text through them, and the style hints.

#include "vellum/textedit/font.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "glyphs.hpp"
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

std::int64_t truncated_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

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

const pdf::Object* followed(const doc::DocModel& model, const pdf::Object* value) {
  return value == nullptr ? nullptr : model.document.follow(*value);
}

std::optional<std::vector<std::uint8_t>> winansi_differences(const doc::DocModel& model,
                                                             const pdf::Dictionary& font) {
  const pdf::Object* encoding = followed(model, font.get("Encoding"));
  if (encoding == nullptr) return std::nullopt;
  if (encoding->is_name("WinAnsiEncoding")) return std::vector<std::uint8_t>{};
  const pdf::Dictionary* dict = encoding->as_dict();
  if (dict == nullptr) return std::nullopt;
  const pdf::Object* base = followed(model, dict->get("BaseEncoding"));
  if (base == nullptr || !base->is_name("WinAnsiEncoding")) return std::nullopt;
  std::vector<std::uint8_t> codes;
  const pdf::Object* differences = followed(model, dict->get("Differences"));
  const pdf::Array* list = differences ? differences->as_array() : nullptr;
  if (list == nullptr) return codes;
  std::int64_t current = 0;
  for (const pdf::Object& element : *list) {
    const pdf::Object* item = model.document.follow(element);
    if (item == nullptr) continue;
    if (const std::int64_t* code = item->as_integer()) {
      current = *code;
    } else if (item->as_name() != nullptr) {
      if (current >= 0 && current <= 255) codes.push_back(static_cast<std::uint8_t>(current));
      if (current < std::numeric_limits<std::int64_t>::max()) ++current;
    }
  }
  return codes;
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
  const bool serif_word = contains_any(base, {"times", "georgia", "garamond", "cambria", "palatino", "book", "minion",
                                              "baskerville", "caslon", "century", "roman", "didot", "bodoni",
                                              "charter"}) ||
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

bool among(const std::vector<std::uint8_t>& codes, std::uint8_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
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
  info.encoding = winansi_differences(model, font);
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
  return info;
}

FontMap page_font_map(const doc::DocModel& model, std::uint32_t page_index) {
  FontMap map;
  auto resources = doc::doc_page_resources(model, page_index);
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
  const auto from_map = [&](Code code) {
    const auto found = font.to_unicode.find(code);
    if (found != font.to_unicode.end()) {
      out += found->second;
    } else {
      util::append_utf8(out, 0xFFFD);
    }
  };
  if (font.two_byte || !font.to_unicode.empty()) {
    for_each_code(font, codes, from_map);
    return out;
  }
  for (char c : codes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (font.encoding) {
      if (among(*font.encoding, byte)) {
        util::append_utf8(out, 0xFFFD);
      } else {
        out += metrics::winansi_decode(std::string_view(&c, 1));
      }
    } else {
      util::append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{0xFFFD});
    }
  }
  return out;
}

std::expected<std::string, std::vector<char32_t>> encode_for_font(const FontInfo& font, std::string_view text) {
  // WinAnsiEncoding-based fonts encode the whole text at once when no character is missing.
  if (!font.two_byte && font.from_unicode.empty() && font.encoding) {
    if (auto whole = metrics::winansi_encode(text)) {
      const bool reassigned = std::any_of(whole->begin(), whole->end(), [&](char c) {
        return among(*font.encoding, static_cast<std::uint8_t>(c));
      });
      if (!reassigned) return std::move(*whole);
    }
  }
  std::string codes;
  std::vector<char32_t> missing;
  const auto miss = [&](char32_t c) {
    if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = util::next_code_point(text, pos);
    const auto found = font.from_unicode.find(c);
    if (font.two_byte) {
      if (found == font.from_unicode.end()) {
        miss(c);
      } else {
        codes.push_back(static_cast<char>(found->second >> 8));
        codes.push_back(static_cast<char>(found->second & 0xFF));
      }
    } else if (!font.from_unicode.empty()) {
      if (found == font.from_unicode.end() || found->second > 255) {
        miss(c);
      } else {
        codes.push_back(static_cast<char>(found->second));
      }
    } else if (font.encoding) {
      std::string one;
      util::append_utf8(one, c);
      const auto byte = metrics::winansi_encode(one);
      if (!byte || among(*font.encoding, static_cast<std::uint8_t>((*byte)[0]))) {
        miss(c);
      } else {
        codes += *byte;
      }
    } else if (c < 0x80) {
      codes.push_back(static_cast<char>(c));
    } else {
      miss(c);
    }
  }
  if (!missing.empty()) return std::unexpected(std::move(missing));
  return codes;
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

// Every code of the font's own encoding of text shows a glyph of its embedded program.
bool program_shows(const FontInfo& font, std::string_view text, std::string_view codes) {
  if (!font.glyphs) return true;
  std::size_t pos = 0;
  std::size_t at = 0;
  while (pos < text.size()) {
    const char32_t c = util::next_code_point(text, pos);
    Code code = 0;
    if (font.two_byte) {
      code = static_cast<Code>((static_cast<std::uint8_t>(codes[at]) << 8) | static_cast<std::uint8_t>(codes[at + 1]));
      at += 2;
    } else {
      code = static_cast<std::uint8_t>(codes[at]);
      at += 1;
    }
    if (!font.glyphs->shows(code, c)) return false;
  }
  return true;
}

}  // namespace

std::expected<NewTextCodes, EditTextError> codes_for_new_text(const FontInfo& font, std::string_view text) {
  if (!(font.two_byte && font.from_unicode.empty())) {
    auto own = encode_for_font(font, text);
    if (own && program_shows(font, text, *own)) return NewTextCodes{std::move(*own), std::nullopt};
  }
  auto winansi = metrics::winansi_encode(text);
  if (!winansi) return std::unexpected(EditTextError::missing_standard_glyphs(std::move(winansi.error())));
  return NewTextCodes{std::move(*winansi), standard_face_for(font)};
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
  if (!codes.standard_face) return text_width_for_font(font, codes.codes);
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
