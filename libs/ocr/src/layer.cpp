#include "vellum/ocr/layer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/metrics/font_metrics.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/page_frame.hpp"
#include "vellum/util/text.hpp"

namespace vellum::ocr {
namespace {

using pdf::Object;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(util::next_code_point(text, pos));
  return out;
}

std::optional<char32_t> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  return util::next_code_point(text, pos);
}

std::optional<char32_t> last_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = text.size() - 1;
  // Back to the lead byte of the last sequence (at most four bytes).
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  char32_t c = util::next_code_point(text, pos);
  // A stray continuation byte at the end is a character of its own.
  return pos == text.size() ? c : U'\uFFFD';
}

bool cjk_at(std::optional<char32_t> c) { return c && is_cjk(*c); }

// The rules under which word joins the item before it on the same line.
bool joins(const OcrTextItem& last, const OcrWord& word) {
  const float tallest = std::max(last.height, word.height);
  const float gap = word.left - (last.left + last.width);
  const float centre_gap = std::abs((last.top + last.height / 2) - (word.top + word.height / 2));
  return 0.9f * tallest > gap && gap > -word.width && tallest / 3 > centre_gap &&
         (cjk_at(last_char(last.text)) || cjk_at(first_char(word.text)));
}

void join(OcrTextItem& last, const OcrWord& word) {
  const float right = std::max(last.left + last.width, word.left + word.width);
  const float bottom = std::max(last.top + last.height, word.top + word.height);
  last.top = std::min(last.top, word.top);
  last.width = right - last.left;
  last.height = bottom - last.top;
  if (!(cjk_at(last_char(last.text)) && cjk_at(first_char(word.text)))) {
    last.text += ' ';
    last.chars.push_back({U' ', word.left, 0});
  }
  OcrTextItem placed = place_word_chars(word);
  last.text += placed.text;
  last.chars.insert(last.chars.end(), placed.chars.begin(), placed.chars.end());
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One character written through OcrUni: its code is its row number from 1.
struct CodeRow {
  char32_t ch = 0;
  float width = 0;  // thousandths of the text size
};

// Where and how one item is drawn on the page as displayed. Text runs along the box: across
// it on an upright page; down it when the page's words stand on end (a scan shown sideways,
// whose words Tesseract boxes taller than wide), so the glyphs do not pile up on each other.
struct Placement {
  bool down = false;
  float size = 1;            // the text size: the box's extent across the text, in points
  float along = 0;           // the box's extent along the text, in points
  util::Point start;         // the baseline's start on the displayed page
  std::vector<float> steps;  // each character's advance along the text, in points
};

float at_least_one(float size) { return size >= 1 ? size : 1; }  // also for NaN

Placement place(const OcrTextItem& item, bool down, float sx, float sy, float page_height) {
  Placement p;
  p.down = down;
  if (!down) {
    // The baseline on the box's bottom edge; each character up to the next one, the last its own width.
    p.size = at_least_one(sy * item.height);
    p.along = item.width * sx;
    p.start = {item.left * sx, page_height - (item.top + item.height) * sy};
    for (std::size_t i = 0; i < item.chars.size(); ++i) {
      const OcrLayerChar& c = item.chars[i];
      p.steps.push_back((i + 1 < item.chars.size() ? item.chars[i + 1].x - c.x : c.width) * sx);
    }
    return p;
  }
  // Reading down from the box's top, the glyphs' feet on its left edge (raised by the fonts'
  // descent, so the glyphs fill the box across); character boxes, which measure across, are
  // not used: the characters share the height evenly.
  p.size = at_least_one(sx * item.width);
  p.along = item.height * sy;
  p.start = {item.left * sx + 0.2f * p.size, page_height - item.top * sy};
  const float step = p.along / static_cast<float>(std::max<std::size_t>(item.chars.size(), 1));
  p.steps.assign(item.chars.size(), step);
  return p;
}

// A page whose words mostly stand on end (taller than wide, among words of three characters or
// more, else of two) is shown sideways: its text reads down.
bool reads_down(std::span<const OcrTextItem> items) {
  for (std::size_t shortest : {std::size_t{3}, std::size_t{2}}) {
    std::size_t tall = 0, wide = 0;
    for (const OcrTextItem& item : items) {
      if (item.chars.size() < shortest) continue;
      (item.height > item.width ? tall : wide) += 1;
    }
    if (tall + wide > 0) return tall > wide;
  }
  return false;
}

// Widths in thousandths of the size; a negative one (or NaN) is 0.
void add_code_rows(const OcrTextItem& item, const Placement& p, std::vector<CodeRow>& rows) {
  for (std::size_t i = 0; i < item.chars.size(); ++i) {
    const float width = p.steps[i] * 1000 / p.size;
    rows.push_back({item.chars[i].ch, width >= 0 ? width : 0});
  }
}

// Helvetica's widths seldom match a recognised word: shown at them, a word overruns its box
// into the next one (copied text then runs the two together) or stops short of it. Each
// OcrHelv item is scaled along its text to its box; 100 when the text has no widths to scale.
float helvetica_scale(const OcrTextItem& item, const Placement& p) {
  static const std::optional<metrics::FontWidths> helvetica = metrics::standard_font_metrics("Helvetica");
  const std::optional<double> natural = helvetica ? metrics::font_text_width(*helvetica, item.text) : std::nullopt;
  if (!natural || !(*natural > 0)) return 100;
  const double scale = 100.0 * p.along / (*natural / 1000.0 * p.size);
  return std::isfinite(scale) && scale > 0 ? static_cast<float>(scale) : 100;
}

std::string two_byte_codes(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t code = first; code < first + count; ++code) {
    out += static_cast<char>((code >> 8) & 0xFF);
    out += static_cast<char>(code & 0xFF);
  }
  return out;
}

// The text matrix that puts an item's baseline start, given on the displayed page, where the
// page's content draws it, and turns the text with the page (and down, for a sideways scan). An
// unturned page whose visible box starts at the origin keeps 1 0 0 1 x y for upright text.
std::vector<Object> text_matrix(const util::PageFrame& frame, const Placement& p) {
  const util::Point at = frame.to_user(p.start);
  const util::Point origin = frame.to_user({0, 0});
  const util::Point along = frame.to_user(p.down ? util::Point{0, -1} : util::Point{1, 0});
  const util::Point up = frame.to_user(p.down ? util::Point{1, 0} : util::Point{0, 1});
  auto unit = [](float v) { return Object(static_cast<std::int64_t>(std::lround(v))); };
  return {unit(along.x - origin.x),
          unit(along.y - origin.y),
          unit(up.x - origin.x),
          unit(up.y - origin.y),
          Object(at.x),
          Object(at.y)};
}

std::string to_unicode_cmap(std::span<const CodeRow> rows) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  constexpr std::size_t kBlock = 100;
  for (std::size_t start = 0; start < rows.size(); start += kBlock) {
    const std::size_t end = std::min(rows.size(), start + kBlock);
    out += util::format_uint(end - start) + " beginbfchar\n";
    for (std::size_t i = start; i < end; ++i) {
      std::vector<std::uint16_t> units;
      util::append_utf16(units, rows[i].ch);
      out += "<" + util::format_hex(i + 1, 4, util::HexDigits::Upper) + "> <";
      for (std::uint16_t unit : units) out += util::format_hex(unit, 4, util::HexDigits::Upper);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

Object stream_of(pdf::Bytes data) {
  pdf::Stream stream;
  stream.dict.set("Length", Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(std::move(data));
  return Object(std::move(stream));
}

pdf::Bytes bytes_of(std::string_view text) { return pdf::Bytes(text.begin(), text.end()); }

// The four objects of OcrUni; answers the Type0 font.
doc::ObjectRef add_unicode_font(doc::DocModel& model, std::span<const CodeRow> rows) {
  pdf::Dictionary descriptor;
  descriptor.set("Type", Object::name("FontDescriptor"));
  descriptor.set("FontName", Object::name("OcrUni"));
  descriptor.set("Flags", Object(4));
  descriptor.set("FontBBox", Object(pdf::Array{Object(0), Object(-200), Object(1000), Object(900)}));
  descriptor.set("ItalicAngle", Object(0));
  descriptor.set("Ascent", Object(900));
  descriptor.set("Descent", Object(-200));
  descriptor.set("CapHeight", Object(700));
  descriptor.set("StemV", Object(80));
  const doc::ObjectRef descriptor_ref = doc::doc_add_object(model, Object(std::move(descriptor)));

  pdf::Dictionary system_info;
  system_info.set("Registry", Object::literal("Adobe"));
  system_info.set("Ordering", Object::literal("Identity"));
  system_info.set("Supplement", Object(0));
  pdf::Array widths;
  widths.reserve(rows.size());
  for (const CodeRow& row : rows) widths.emplace_back(row.width);
  pdf::Dictionary cid_font;
  cid_font.set("Type", Object::name("Font"));
  cid_font.set("Subtype", Object::name("CIDFontType2"));
  cid_font.set("BaseFont", Object::name("OcrUni"));
  cid_font.set("CIDSystemInfo", Object(std::move(system_info)));
  cid_font.set("FontDescriptor", Object(descriptor_ref));
  cid_font.set("DW", Object(1000));
  cid_font.set("W", Object(pdf::Array{Object(1), Object(std::move(widths))}));
  cid_font.set("CIDToGIDMap", Object::name("Identity"));
  const doc::ObjectRef cid_ref = doc::doc_add_object(model, Object(std::move(cid_font)));

  const doc::ObjectRef cmap_ref = doc::doc_add_object(model, stream_of(bytes_of(to_unicode_cmap(rows))));

  pdf::Dictionary font;
  font.set("Type", Object::name("Font"));
  font.set("Subtype", Object::name("Type0"));
  font.set("BaseFont", Object::name("OcrUni"));
  font.set("Encoding", Object::name("Identity-H"));
  font.set("DescendantFonts", Object(pdf::Array{Object(cid_ref)}));
  font.set("ToUnicode", Object(cmap_ref));
  return doc::doc_add_object(model, Object(std::move(font)));
}

// OcrUni, or the first of OcrUni1, OcrUni2, ... that the page's fonts do not name yet.
std::expected<std::string, OcrError> free_unicode_font_name(const doc::DocModel& model, std::uint32_t page) {
  auto resources = doc::doc_page_resources(model, page);
  if (!resources) return std::unexpected(OcrError::from_doc(resources.error()));
  const pdf::Dictionary* fonts = resources->dict_at(model.document, "Font");
  std::string name = "OcrUni";
  for (std::uint64_t n = 1; fonts && fonts->contains(name); ++n) name = "OcrUni" + util::format_uint(n);
  return name;
}

}  // namespace

bool is_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

OcrTextItem place_word_chars(const OcrWord& word) {
  OcrTextItem item{word.text, {}, word.left, word.top, word.width, word.height};
  const std::vector<char32_t> chars = code_points(word.text);
  const bool own_boxes = !chars.empty() && word.chars.size() == chars.size();
  const float step = word.width / static_cast<float>(std::max<std::size_t>(chars.size(), 1));
  item.chars.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (own_boxes) {
      item.chars.push_back({chars[i], word.chars[i].left, word.chars[i].width});
    } else {
      item.chars.push_back({chars[i], word.left + static_cast<float>(i) * step, step});
    }
  }
  return item;
}

std::vector<OcrTextItem> ocr_text_items(std::span<const OcrWord> words) {
  std::vector<OcrTextItem> items;
  for (const OcrWord& word : words) {
    if (util::is_blank(word.text)) continue;
    if (!items.empty() && joins(items.back(), word)) {
      join(items.back(), word);
    } else {
      items.push_back(place_word_chars(word));
    }
  }
  return items;
}

std::expected<std::size_t, OcrError> write_ocr_text_layer(doc::DocModel& model, const OcrPageWords& page) {
  const std::vector<OcrTextItem> items = ocr_text_items(page.words);
  if (items.empty()) return 0;

  std::size_t unicode_chars = 0;
  for (const OcrTextItem& item : items)
    if (!is_ascii(item.text)) unicode_chars += item.chars.size();
  if (unicode_chars > kMaxUnicodeCodes) {
    return std::unexpected(OcrError::content_stream(
        "the page has " + util::format_uint(unicode_chars) + " characters outside ASCII, more than the " +
        util::format_uint(kMaxUnicodeCodes) + " codes one text layer can give them"));
  }
  auto frame = doc::page_frame(model, page.page_index);
  if (!frame) return std::unexpected(OcrError::from_doc(frame.error()));
  auto unicode_name = free_unicode_font_name(model, page.page_index);
  if (!unicode_name) return std::unexpected(unicode_name.error());

  const float sx = page.page_width_pt / static_cast<float>(std::max<std::uint32_t>(page.image_width_px, 1));
  const float sy = page.page_height_pt / static_cast<float>(std::max<std::uint32_t>(page.image_height_px, 1));
  std::vector<CodeRow> rows;
  std::vector<pdf::ContentOperation> ops;
  ops.reserve(items.size() * 3 + 3);
  ops.push_back(pdf::op("BT"));
  ops.push_back(pdf::op("Tr", {Object(3)}));
  float scale = 100;  // the text state's, as the old content (wrapped in q ... Q) leaves it
  const bool down = reads_down(items);
  for (const OcrTextItem& item : items) {
    const bool ascii = is_ascii(item.text);
    const Placement placed = place(item, down, sx, sy, page.page_height_pt);
    ops.push_back(pdf::op("Tf", {Object::name(ascii ? "OcrHelv" : *unicode_name), Object(placed.size)}));
    ops.push_back(pdf::op("Tm", text_matrix(*frame, placed)));
    // OcrUni's widths are the item's own already.
    const float item_scale = ascii ? helvetica_scale(item, placed) : 100;
    if (item_scale != scale) ops.push_back(pdf::op("Tz", {Object(item_scale)}));
    scale = item_scale;
    if (ascii) {
      ops.push_back(pdf::op("Tj", {Object::literal(item.text)}));
    } else {
      ops.push_back(pdf::op("Tj", {Object::hex(two_byte_codes(rows.size() + 1, item.chars.size()))}));
      add_code_rows(item, placed, rows);
    }
  }
  ops.push_back(pdf::op("ET"));
  pdf::Bytes content = pdf::encode_content(ops);

  std::vector<doc::LayerFont> fonts;
  fonts.push_back({"OcrHelv", doc::doc_add_object(model, Object(doc::standard_font_dict("Helvetica")))});
  if (!rows.empty()) fonts.push_back({*unicode_name, add_unicode_font(model, rows)});
  const doc::ObjectRef stream = doc::doc_add_object(model, stream_of(std::move(content)));
  if (auto attached = doc::doc_add_ocr_text_layer(model, page.page_index, stream, fonts); !attached)
    return std::unexpected(OcrError::from_doc(attached.error()));
  return items.size();
}

}  // namespace vellum::ocr
