/*
 * Measures and wraps text set in Helvetica and works out the box for a free text note.
 * fit_free_text_rect chooses a width, has the text wrapped to it, and sizes the box from the
 * widest line and the number of lines. Wrapping and sizing both measure through
 * helvetica_text_width, so they agree on how wide a line is. Text is split at line feeds, then at
 * white space, and a word is broken up only when it does not fit on a line of its own.
 */
#include "vellum/annot/note_text.hpp"

#include <cmath>
#include <optional>

#include "vellum/metrics/font_metrics.hpp"
#include "vellum/metrics/winansi.hpp"
#include "vellum/util/fatal.hpp"
#include "vellum/util/text.hpp"

namespace vellum::annot {

namespace {

const metrics::FontWidths& helvetica() {
  // The widths are looked up once, on first use, and shared by later calls. A failed lookup is an
  // internal error, not something the input can cause.
  static const metrics::FontWidths widths = [] {
    auto table = metrics::standard_font_metrics("Helvetica");
    if (!table) throw util::FatalInternalError("Helvetica is one of the standard 14");
    return *std::move(table);
  }();
  return widths;
}

// The UTF-8 bytes of each character of the text, in order.
std::vector<std::string_view> characters(std::string_view text) {
  // The pieces are views into the text, which must outlive them. Each one is what next_code_point
  // consumed, so together they cover the text without gaps.
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    util::next_code_point(text, pos);
    out.push_back(text.substr(start, pos - start));
  }
  return out;
}

// The maximal runs of characters that are not white space.
std::vector<std::string_view> words(std::string_view paragraph) {
  std::vector<std::string_view> out;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t pos = 0; pos < paragraph.size();) {
    const std::size_t start = pos;
    const char32_t c = util::next_code_point(paragraph, pos);
    if (util::is_white_space(c)) {
      if (word_start != std::string_view::npos) out.push_back(paragraph.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) out.push_back(paragraph.substr(word_start));
  return out;
}

// Paragraphs at line feeds; a final line feed opens none, and an empty text has none.
std::vector<std::string_view> paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Drops the carriage return of a CR LF ending: "a\r\n\nb\n" gives "a", "" and "b".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Fills lines greedily. current_ is the line still open and lines_ holds the closed ones; add_word
// extends the open line, emit closes it, and finish hands over the result and leaves the builder
// used up.
class LineBuilder {
 public:
  LineBuilder(float max_width, float size) : max_width_(max_width), size_(size) {}

  void add_word(std::string_view word) {
    std::string candidate = current_.empty() ? std::string(word) : current_ + " " + std::string(word);
    if (fits(candidate)) {
      current_ = std::move(candidate);
      return;
    }
    // The word moves to a new line and is laid out by character. If four letters fit, "ab
    // cdefghij" closes "ab" and "cdef" and leaves "ghij" open, so the next word may still join it.
    emit();
    for (std::string_view c : characters(word)) {
      candidate = current_ + std::string(c);
      if (fits(candidate)) {
        current_ = std::move(candidate);
      } else {
        emit();
        // A character too wide for the limit gets a line to itself, so even a zero or negative
        // width loses no text and the loop still ends.
        current_ = std::string(c);
      }
    }
  }

  void emit() {
    // Empty lines are not stored, so a blank line in the text leaves no gap in the result.
    if (!current_.empty()) lines_.push_back(std::move(current_));
    current_.clear();
  }

  std::vector<std::string> finish() {
    emit();
    // There is at least one line, even for empty text. fit_free_text_rect relies on this when it
    // subtracts 1 from the unsigned line count.
    if (lines_.empty()) lines_.emplace_back();
    return std::move(lines_);
  }

 private:
  // False for a max width that is not a number.
  bool fits(std::string_view candidate) const { return max_width_ >= helvetica_text_width(candidate, size_); }

  float max_width_;
  float size_;
  std::string current_;
  std::vector<std::string> lines_;
};

}  // namespace

std::string winansi_glyph_bytes(std::string_view text) {
  std::string out;
  for (std::string_view c : characters(text)) {
    auto code = metrics::winansi_encode(c);
    // A character without a single-byte code becomes "?", so there is one byte for each character
    // and the widths count it as a question mark.
    out += code && code->size() == 1 ? *code : std::string("?");
  }
  return out;
}

float helvetica_text_width(std::string_view text, float size) {
  const std::string bytes = winansi_glyph_bytes(text);
  const std::optional<double> width = metrics::font_text_width(helvetica(), bytes);
  // Without a width from the metrics, each byte counts as 556 thousandths: 3 bytes at size 10 come
  // to 16.68.
  const float thousandths = width ? static_cast<float>(*width) : 556.0f * static_cast<float>(bytes.size());
  return thousandths * size / 1000.0f;
}

std::vector<std::string> wrap_helvetica_lines(std::string_view text, float max_width, float size) {
  LineBuilder builder(max_width, size);
  for (std::string_view paragraph : paragraphs(text)) {
    for (std::string_view word : words(paragraph)) builder.add_word(word);
    builder.emit();
  }
  return builder.finish();
}

util::Rect fit_free_text_rect(const util::Rect& requested, const util::Rect& page_box, std::string_view text,
                              float size) {
  // The box stays 8 units from either side of the page, so a 612-unit page allows 596. Neither
  // limit falls below the font size, which keeps the width positive on a tiny page.
  const float widest_allowed = std::fmax(page_box.x1 - page_box.x0 - 16.0f, size);
  const float wrap_width = std::fmin(std::fmax(requested.x1 - requested.x0, size), widest_allowed);
  const std::vector<std::string> lines = wrap_helvetica_lines(text, wrap_width - 10.0f, size);
  float widest = 0;
  for (const std::string& line : lines) widest = std::fmax(widest, helvetica_text_width(line, size));
  // The 10 units taken off before wrapping come back here with 1 to spare: a widest line of 120
  // gives 131, unless wrap_width is less.
  const float box_width = std::fmin(10.0f + widest + 1.0f, wrap_width);
  const float further_lines = static_cast<float>(lines.size() - 1);
  // The first line takes the font size and each further one 1.2 times that. Three lines at size 12
  // make 2.52 + 28.8 + 12 + 10 = 53.32.
  const float box_height = (0.21f * size + (further_lines * size * 1.2f + size)) + 10.0f;
  // The limit applied last wins: a box too wide for the page keeps its left margin, and one too
  // tall keeps its top margin and runs over at the bottom. The requested top edge is the anchor,
  // and the height grows down from it.
  const float x0 = std::fmax(std::fmin(requested.x0, page_box.x1 - 8.0f - box_width), page_box.x0 + 8.0f);
  const float top = std::fmin(std::fmax(requested.y1, page_box.y0 + 8.0f + box_height), page_box.y1 - 8.0f);
  return util::Rect{x0, top - box_height, x0 + box_width, top};
}

}  // namespace vellum::annot
