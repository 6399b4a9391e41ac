// Line wrapping of a multi-line text field's value.
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {

namespace {

// Adjacent spaces give empty words, so "a  b" splits into "a", "" and "b", and an empty paragraph
// gives one empty word. The views point into the paragraph, which must outlive them.
std::vector<std::string_view> split_at_spaces(std::string_view paragraph) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= paragraph.size(); ++i) {
    if (i == paragraph.size() || paragraph[i] == ' ') {
      words.push_back(paragraph.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

}  // namespace

// Each paragraph gives at least one line, so empty ones survive as blank lines. One text that
// cannot be measured makes the whole result empty.
std::optional<std::vector<std::string>> wrap_field_lines(std::span<const std::string> paragraphs, double max_width,
                                                         const metrics::FontWidths& widths, double size) {
  auto width_of = [&](std::string_view bytes) -> std::optional<double> {
    std::optional<double> units = metrics::font_text_width(widths, bytes);
    if (!units) return std::nullopt;
    // Font widths are in thousandths of the font size: 500 units at size 12 are 6.
    return *units * size / 1000;
  };
  std::vector<std::string> lines;
  for (const std::string& paragraph : paragraphs) {
    std::string line;
    for (std::string_view word : split_at_spaces(paragraph)) {
      // Joining with a space restores double spaces inside a line, while spaces at the start of a
      // line vanish because the line is still empty.
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      std::optional<double> candidate_width = width_of(candidate);
      if (!candidate_width) return std::nullopt;
      if (*candidate_width <= max_width) {
        line = std::move(candidate);
        continue;
      }
      if (!line.empty()) {
        lines.push_back(std::move(line));
        line.clear();
      }
      // A word wider than the line is broken between characters; a line's first byte is never
      // measured, so one wide character still gets a line of its own.
      for (char byte : word) {
        if (line.empty()) {
          line.push_back(byte);
          continue;
        }
        line.push_back(byte);
        std::optional<double> line_width = width_of(line);
        if (!line_width) return std::nullopt;
        // The byte that overflowed is taken back and starts the next line. What remains after the
        // last break stays in line, so the next word can join it.
        if (*line_width > max_width) {
          line.pop_back();
          lines.push_back(std::move(line));
          line.assign(1, byte);
        }
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vellum::forms
