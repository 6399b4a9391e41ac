// The content of a text or choice widget's normal appearance: which font measures and names
// the text, and the four layouts (one line, comb cells, wrapped lines, list-box rows).
#include <algorithm>
#include <array>
#include <cmath>

#include "operands.hpp"
#include "resolve.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/metrics/font_widths.hpp"
#include "vellum/metrics/winansi.hpp"

namespace vellum::forms {

namespace {

// Pairs the font that goes into the resources with the widths the layouts measure by. Without
// widths build_text_appearance draws no text.
struct MeasuredFont {
  FontChoice choice;
  std::optional<metrics::FontWidths> widths;
};

// Symbol and ZapfDingbats are missing from the standard 14 here because their characters do not
// follow WinAnsiEncoding, in which the text is written.
constexpr std::array<std::string_view, 12> kStandardBaseFonts = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic"};

MeasuredFont standard(std::string_view base_font) {
  return {StandardFont{std::string(base_font)}, metrics::standard_font_metrics(base_font)};
}

// A subset font's name starts with six capitals and a plus sign, as in "ABCDEF+Arial". The length
// test keeps base[6] in range and asks for at least one character after the plus.
bool is_subset_tag(std::string_view base) {
  if (base.size() < 8 || base[6] != '+') return false;
  return std::all_of(base.begin(), base.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

const pdf::Name* name_entry(const pdf::Document& doc, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = detail::entry(doc, dict, key);
  return value ? value->as_name() : nullptr;
}

bool is_embedded(const pdf::Document& doc, const pdf::Dictionary& font) {
  const pdf::Dictionary* descriptor = detail::dict_entry(doc, font, "FontDescriptor");
  return descriptor &&
         (descriptor->contains("FontFile") || descriptor->contains("FontFile2") || descriptor->contains("FontFile3"));
}

// The DR font the DA names when its widths can be read for WinAnsiEncoding text; a standard font
// standing in for it otherwise.
MeasuredFont choose_font(const pdf::Document& doc, const AcroFormContext& context, std::string_view font_name) {
  const pdf::Object* entry = context.dr_fonts.get(font_name);
  if (!entry) return standard("Helvetica");
  const pdf::Dictionary* font = detail::resolve_once(doc, *entry).as_dict();
  if (!font) return standard("Helvetica");
  const pdf::Name* base_name = name_entry(doc, *font, "BaseFont");
  const std::string base = base_name ? base_name->bytes : std::string();
  const bool subset = is_subset_tag(base);
  const pdf::Name* encoding = name_entry(doc, *font, "Encoding");
  const bool win_ansi = encoding && encoding->bytes == "WinAnsiEncoding";
  const pdf::Name* subtype = name_entry(doc, *font, "Subtype");
  const bool simple =
      subtype && (subtype->bytes == "Type1" || subtype->bytes == "MMType1" || subtype->bytes == "TrueType");
  // The text is written as single WinAnsi bytes, so the form's own font serves only if it is a
  // simple font with that encoding. A subset is ruled out because it may lack glyphs that the new
  // value needs.
  if (simple && win_ansi && !subset) {
    if (std::optional<metrics::FontWidths> widths = metrics::font_widths_from_dict(doc, *font))
      return {ExistingFont{*entry}, std::move(widths)};
  }
  // A font that was refused above but is not embedded and has a standard name keeps its face:
  // Times-Bold without an Encoding is drawn in standard Times-Bold. The remaining cases are drawn
  // in Helvetica.
  if (subset || is_embedded(doc, *font)) return standard("Helvetica");
  if (std::find(kStandardBaseFonts.begin(), kStandardBaseFonts.end(), base) != kStandardBaseFonts.end())
    return standard(base);
  return standard("Helvetica");
}

struct PlacedLine {
  double x = 0;
  double y = 0;
  std::string bytes;
};

// The sizes every layout derives from the box and the border.
struct Box {
  double bw, pad, iw, ih;
  double clip_w, clip_h;
  double one_line_auto;
};

// For a width of 100, a height of 22 and a border of 1 this gives pad 3, iw 94, ih 20, clip_w 98,
// clip_h 20 and an automatic size of 16 / 1.15, about 13.9. The lower limits keep a tiny widget or
// a thick border from producing negative sizes.
Box box_of(const WidgetAppearanceInput& input) {
  Box box{};
  box.bw = input.border ? input.border->width : 0;
  box.pad = box.bw + 2;
  box.iw = std::max(input.width - 2 * box.pad, 1.0);
  box.ih = std::max(input.height - 2 * box.bw, 1.0);
  box.clip_w = std::max(input.width - 2 * box.bw, 0.0);
  box.clip_h = std::max(input.height - 2 * box.bw, 0.0);
  box.one_line_auto = std::max((box.ih - 4) / 1.15, 4.0);
  return box;
}

// max(min(fit, limit), 4), the fitted size when the minimum is not a number.
double fitted_size(double fit, double limit) {
  const double smaller = std::min(fit, limit);
  return std::isnan(smaller) ? fit : std::max(smaller, 4.0);
}

// For width 100, pad 3 and text 40 wide, the start is 30 when centred, 57 when right-aligned and 3
// otherwise. Text wider than the box can start at a negative x; the clip path cuts it off.
double aligned_x(const WidgetAppearanceInput& input, const Box& box, double text_width) {
  switch (input.quadding) {
    case 1: return (input.width - text_width) / 2;
    case 2: return input.width - box.pad - text_width;
    default: return box.pad;
  }
}

// Font widths are in thousandths of the font size: 2500 units at size 12 are 30 wide. Nothing is
// returned when the bytes cannot be measured.
std::optional<double> text_width(const metrics::FontWidths& widths, std::string_view bytes, double size) {
  std::optional<double> units = metrics::font_text_width(widths, bytes);
  if (!units) return std::nullopt;
  return *units * size / 1000;
}

using detail::real;

// A single line has no place for line breaks, so each CR and LF becomes a space; a CR LF pair
// becomes two.
std::string one_line_text(std::string_view value) {
  std::string text(value);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// An empty list of lines is a valid result, standing for an empty value; a failed layout is an
// empty optional instead.
struct Layout {
  double size = 0;
  std::vector<PlacedLine> lines;
};

// An explicit size is used as it is, even if the text overflows. The automatic size is the smaller
// of what the height and the width allow, but at least 4: with 13.9 from the height, iw 94 and
// text of 10000 units, the width allows 9.4 and wins. Zero-width text skips the division.
std::optional<Layout> single_line(const WidgetAppearanceInput& input, const Box& box, const metrics::FontWidths& widths,
                                  const std::string& bytes) {
  std::optional<double> w = metrics::font_text_width(widths, bytes);
  if (!w) return std::nullopt;
  Layout layout;
  if (input.font_size > 0)
    layout.size = input.font_size;
  else
    layout.size = *w > 0 ? fitted_size(box.one_line_auto, box.iw * 1000 / *w) : box.one_line_auto;
  if (bytes.empty()) return layout;
  const double tw = *w * layout.size / 1000;
  layout.lines.push_back({aligned_x(input, box, tw), (input.height - 0.511 * layout.size) / 2, bytes});
  return layout;
}

// Divides the width into max_len equal cells and centres one byte in each. The caller ensures that
// max_len is at least 1 and that the text is no longer than that.
std::optional<Layout> comb(const WidgetAppearanceInput& input, const Box& box, const metrics::FontWidths& widths,
                           const std::string& bytes) {
  const double cell = input.width / static_cast<double>(input.max_len);
  std::vector<double> byte_widths;
  for (char byte : bytes) {
    std::optional<double> w = metrics::font_text_width(widths, std::string_view(&byte, 1));
    if (!w) return std::nullopt;
    byte_widths.push_back(*w);
  }
  Layout layout;
  if (input.font_size > 0) {
    layout.size = input.font_size;
  } else {
    const double widest = byte_widths.empty() ? 0 : *std::max_element(byte_widths.begin(), byte_widths.end());
    // The widest character sets the size for all cells, with one unit of each cell kept free: a
    // cell of 20 and a widest character of 1000 units allow 19, before the limit from the height.
    layout.size = widest > 0 ? fitted_size(box.one_line_auto, (cell - 1) * 1000 / widest) : box.one_line_auto;
  }
  const double y = (input.height - 0.511 * layout.size) / 2;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // With cells of 20 and size 12, the third byte (i = 2) at 556 units is 6.672 wide and starts
    // at 40 + 13.328 / 2 = 46.664.
    const double x = static_cast<double>(i) * cell + (cell - byte_widths[i] * layout.size / 1000) / 2;
    layout.lines.push_back({x, y, std::string(1, bytes[i])});
  }
  return layout;
}

// Brings CR LF and lone CR to LF first, then splits, so a CR LF pair does not yield an extra empty
// paragraph.
std::vector<std::string> paragraphs_of(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r') {
      text += '\n';
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      text += value[i];
    }
  }
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  // Running to i == text.size() closes the last paragraph, so there is at least one even for an
  // empty value, and a final line break gives an empty one: "a\r\nb\r" becomes "a", "b" and "".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      paragraphs.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return paragraphs;
}

// Paragraphs are split before encoding, because wrapping and measuring work on the encoded bytes.
// One paragraph that cannot be encoded fails the whole layout, so no value is drawn with parts
// missing.
std::optional<Layout> multi_line(const WidgetAppearanceInput& input, const Box& box,
                                 const metrics::FontWidths& widths) {
  std::vector<std::string> paragraphs;
  for (const std::string& paragraph : paragraphs_of(input.value)) {
    std::optional<std::string> encoded = encode_field_text(paragraph);
    if (!encoded) return std::nullopt;
    paragraphs.push_back(std::move(*encoded));
  }
  Layout layout;
  std::optional<std::vector<std::string>> lines;
  if (input.font_size > 0) {
    layout.size = input.font_size;
    lines = wrap_field_lines(paragraphs, box.iw, widths, layout.size);
    if (!lines) return std::nullopt;
  } else {
    // Tries sizes from 12 down in steps of 0.5 and wraps afresh each time, since smaller text
    // needs fewer lines. With ih 40 and three lines, 12 needs 41.4 and 11.5 needs 39.675 of the 38
    // available, so 11 with 37.95 is taken. The test for 4 ends the loop even when the text still
    // does not fit; the clip then cuts the rest.
    for (layout.size = 12;; layout.size = std::max(layout.size - 0.5, 4.0)) {
      lines = wrap_field_lines(paragraphs, box.iw, widths, layout.size);
      if (!lines) return std::nullopt;
      if (layout.size <= 4) break;
      if (box.ih - 2 >= static_cast<double>(lines->size()) * layout.size * 1.15) break;
    }
  }
  // PDF coordinates grow upward, so the first baseline is measured down from the top edge and
  // later lines subtract 1.15 times the size. With height 60, border 1 and size 10 the baselines
  // are 49.82, 38.32 and so on.
  const double y0 = input.height - box.bw - 2 - 0.718 * layout.size;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    std::optional<double> tw = text_width(widths, (*lines)[i], layout.size);
    if (!tw) return std::nullopt;
    layout.lines.push_back(
        {aligned_x(input, box, *tw), y0 - 1.15 * layout.size * static_cast<double>(i), std::move((*lines)[i])});
  }
  return layout;
}

// Both text writers add their own BMC and EMC pair around the text, so the last two operations of
// the frame are cut off. This relies on build_widget_frame ending in its marked content pair; a
// change to that ending must be matched here. The size test keeps the unsigned subtraction from
// wrapping.
std::vector<pdf::ContentOperation> frame_without_marked_content(const WidgetAppearanceInput& input) {
  std::vector<pdf::ContentOperation> ops = build_widget_frame(input);
  if (ops.size() >= 2) ops.resize(ops.size() - 2);
  return ops;
}

// Opens a graphics state that the caller must close with Q. W only marks the path for clipping,
// and n is needed to end the path without painting it.
void append_clip(std::vector<pdf::ContentOperation>& ops, const Box& box) {
  ops.push_back(pdf::op("q"));
  ops.push_back(pdf::op("re", {real(box.bw), real(box.bw), real(box.clip_w), real(box.clip_h)}));
  ops.push_back(pdf::op("W"));
  ops.push_back(pdf::op("n"));
}

// Tm replaces the text matrix rather than adding to it, so a line's position does not depend on
// the line before.
pdf::ContentOperation text_matrix(double x, double y) {
  return pdf::op("Tm", {pdf::Object(1), pdf::Object(0), pdf::Object(0), pdf::Object(1), real(x), real(y)});
}

// The text goes between BMC with the tag Tx and EMC, the section a viewer replaces when the field
// is edited; it is written even for an empty value. Clip, font and colour stay inside q and Q and
// do not leak out.
std::vector<pdf::ContentOperation> text_ops(const WidgetAppearanceInput& input, const Box& box, const Layout& layout) {
  std::vector<pdf::ContentOperation> ops = frame_without_marked_content(input);
  ops.push_back(pdf::op("BMC", {pdf::Object::name("Tx")}));
  if (!layout.lines.empty()) {
    append_clip(ops, box);
    ops.push_back(pdf::op("BT"));
    ops.push_back(pdf::op("Tf", {pdf::Object::name(input.font_name), real(layout.size)}));
    ops.insert(ops.end(), input.color_ops.begin(), input.color_ops.end());
    for (const PlacedLine& line : layout.lines) {
      ops.push_back(text_matrix(line.x, line.y));
      ops.push_back(pdf::op("Tj", {pdf::Object::literal(line.bytes)}));
    }
    ops.push_back(pdf::op("ET"));
    ops.push_back(pdf::op("Q"));
  }
  ops.push_back(pdf::op("EMC"));
  return ops;
}

// Requires input.list_box to be set. An option that cannot be encoded or measured fails the whole
// box, including options outside the visible part when it is the encoding that fails.
std::optional<std::vector<pdf::ContentOperation>> list_box_ops(const WidgetAppearanceInput& input, const Box& box,
                                                               const metrics::FontWidths& widths) {
  const ListBoxState& list = *input.list_box;
  std::vector<std::string> rows;
  for (const std::string& option : list.options) {
    std::optional<std::string> encoded = encode_field_text(option);
    if (!encoded) return std::nullopt;
    rows.push_back(std::move(*encoded));
  }
  // List boxes are not fitted: an automatic size simply means 12.
  const double size = input.font_size > 0 ? input.font_size : 12;
  const double pitch = 1.15 * size;
  // Counts the rows that fit whole, and at least one: height 50, border 1 and size 12 give 48 /
  // 13.8, so 3.
  const auto visible =
      static_cast<std::uint64_t>(std::max(std::floor(std::max(input.height - 2 * box.bw, 0.0) / pitch), 1.0));
  // A stored scroll position past the end is brought back to the last row; the empty list is
  // handled apart because rows.size() - 1 would wrap.
  std::uint64_t top = rows.empty() ? 0 : std::min<std::uint64_t>(list.top_index, rows.size() - 1);
  // Scrolls just far enough to show the first selected row. With 3 visible rows, top 0 and row 5
  // selected, top becomes 3 and rows 3 to 5 show. The subtraction cannot wrap, as first is at
  // least visible in that branch.
  if (!list.selected.empty()) {
    const std::uint64_t first = *std::min_element(list.selected.begin(), list.selected.end());
    if (first < top)
      top = first;
    else if (first >= top + visible)
      top = first - visible + 1;
  }
  std::vector<pdf::ContentOperation> ops = frame_without_marked_content(input);
  ops.push_back(pdf::op("BMC", {pdf::Object::name("Tx")}));
  append_clip(ops, box);
  // k counts drawn rows from 1 and goes one past the whole rows, so a partly visible row fills the
  // bottom of the box and the clip cuts it.
  for (std::uint64_t index = top, k = 1; index < rows.size() && k <= visible + 1; ++index, ++k) {
    const bool highlighted = std::find(list.selected.begin(), list.selected.end(), index) != list.selected.end();
    const double bottom = input.height - box.bw - static_cast<double>(k) * pitch;
    // The bar is painted before the text so that the text lies on top. Its fill colour would carry
    // over into the text, so each row sets its own colour again: white on the bar, the DA's colour
    // elsewhere.
    if (highlighted) {
      ops.push_back(pdf::op("rg", {real(0), real(0.2), real(113.0 / 255.0)}));
      ops.push_back(pdf::op("re", {real(box.bw), real(bottom), real(box.clip_w), real(pitch)}));
      ops.push_back(pdf::op("f"));
    }
    std::optional<double> tw = text_width(widths, rows[index], size);
    if (!tw) return std::nullopt;
    ops.push_back(pdf::op("BT"));
    ops.push_back(pdf::op("Tf", {pdf::Object::name(input.font_name), real(size)}));
    if (highlighted)
      ops.push_back(pdf::op("g", {pdf::Object(1)}));
    else
      ops.insert(ops.end(), input.color_ops.begin(), input.color_ops.end());
    ops.push_back(text_matrix(aligned_x(input, box, *tw), bottom + (pitch - 0.511 * size) / 2));
    ops.push_back(pdf::op("Tj", {pdf::Object::literal(rows[index])}));
    ops.push_back(pdf::op("ET"));
  }
  ops.push_back(pdf::op("Q"));
  ops.push_back(pdf::op("EMC"));
  return ops;
}

}  // namespace

// WinAnsiEncoding has no tab, so tabs become spaces first. A character outside the encoding gives
// nothing, and the widget's text is then not drawn at all.
std::optional<std::string> encode_field_text(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced)
    if (c == '\t') c = ' ';
  auto encoded = metrics::winansi_encode(spaced);
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

ListBoxState list_box_state(const pdf::Document& doc, const pdf::Dictionary& widget,
                            std::span<const FieldOption> options, std::span<const std::string> values) {
  ListBoxState state;
  for (const FieldOption& option : options) state.options.push_back(option.display);
  if (const pdf::Object* i = inherited_field_entry(doc, widget, "I"); i && i->as_array()) {
    for (const pdf::Object& element : *i->as_array()) {
      const std::int64_t* index = detail::resolve_once(doc, element).as_integer();
      if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < options.size())
        state.selected.push_back(static_cast<std::uint64_t>(*index));
    }
  }
  if (state.selected.empty()) {
    for (std::size_t index = 0; index < options.size(); ++index)
      if (std::find(values.begin(), values.end(), options[index].export_value) != values.end())
        state.selected.push_back(index);
  }
  // A negative TI is ignored and the default kept; the upper limit is applied in list_box_ops,
  // where the rows are known.
  if (const pdf::Object* ti = inherited_field_entry(doc, widget, "TI");
      ti && ti->as_integer() && *ti->as_integer() >= 0)
    state.top_index = static_cast<std::uint64_t>(*ti->as_integer());
  return state;
}

// Chooses the font, derives the box and runs one of the four layouts. Any step that cannot encode
// or measure the text returns nothing, and regenerate_widget then decides between a bare frame and
// the existing appearance.
std::optional<TextAppearance> build_text_appearance(const WidgetAppearanceInput& input, const pdf::Document& doc,
                                                    const AcroFormContext& context) {
  MeasuredFont font = choose_font(doc, context, input.font_name);
  if (!font.widths) return std::nullopt;
  const Box box = box_of(input);
  std::optional<std::vector<pdf::ContentOperation>> ops;
  if (input.list_box) {
    ops = list_box_ops(input, box, *font.widths);
  } else {
    std::optional<Layout> layout;
    if (input.multiline) {
      layout = multi_line(input, box, *font.widths);
    } else {
      std::optional<std::string> bytes = encode_field_text(one_line_text(input.value));
      if (!bytes) return std::nullopt;
      // Text longer than max_len would run past the last cell, so it is drawn as an ordinary
      // single line instead.
      layout = input.comb && bytes->size() <= input.max_len ? comb(input, box, *font.widths, *bytes)
                                                            : single_line(input, box, *font.widths, *bytes);
    }
    if (layout) ops = text_ops(input, box, *layout);
  }
  if (!ops) return std::nullopt;
  // The name stays the one from the DA even if a standard font was chosen, because the Tf
  // operators already use it; the caller files the chosen font under that name.
  return TextAppearance{std::move(*ops), input.font_name, std::move(font.choice)};
}

}  // namespace vellum::forms
