/*
 * Turns a laid-out document into Markdown text. Each heading, paragraph or table is rendered to a
 * string of its own with no final newline, blank results are dropped, and only the last step
 * decides how far apart neighbours stand. Run text is escaped before any markup is put around it,
 * so the markers written here stay live while the same characters in the source text stay literal.
 * Bullets are recognised line by line, after a paragraph's runs have been joined.
 */
#include "vellum/convert/markdown.hpp"

#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

bool has_visible(std::string_view text) { return !util::is_blank(text); }

// Gives the byte offset of the first code point that isn't white space, or the full size when
// there is none, so a caller can pass the result to substr either way.
std::size_t leading_white(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!util::is_white_space(util::next_code_point(text, pos))) break;
    start = pos;
  }
  return start;
}

std::string heading_markdown(const HeadingBlock& block) {
  std::string text;
  for (const auto& run : block.runs) text += run.kind == InlineRun::Kind::Text ? run.text : std::string(" ");
  return std::string(block.level, '#') + " " + escape_markdown(util::trim_white_space(text));
}

std::string paragraph_markdown(const ParagraphBlock& block) {
  std::string inline_text;
  for (const auto& run : block.runs) {
    switch (run.kind) {
      case InlineRun::Kind::Tab: inline_text += "    "; break;
      case InlineRun::Kind::LineBreak:
        while (!inline_text.empty() && inline_text.back() == ' ') inline_text.pop_back();
        // Two spaces before a newline are Markdown's hard break. Spaces already at the end are
        // removed first, so exactly two remain.
        inline_text += "  \n";
        break;
      case InlineRun::Kind::Text: {
        const std::string escaped = escape_markdown(run.text);
        // Text of white space alone gets no markers, since emphasis around nothing visible would
        // show up as bare asterisks.
        if (!(run.bold || run.italic) || !has_visible(escaped)) {
          inline_text += escaped;
          break;
        }
        const char* marker = run.bold && run.italic ? "***" : run.bold ? "**" : "*";
        const std::string_view core = util::trim_white_space(escaped);
        // The markers must touch visible text, because Markdown does not open or close emphasis
        // next to white space. The trimmed view points into escaped, so the pointer difference is
        // the length of the leading white space: bold " a " becomes " **a** ".
        const std::size_t before = static_cast<std::size_t>(core.data() - escaped.data());
        inline_text +=
            escaped.substr(0, before) + marker + std::string(core) + marker + escaped.substr(before + core.size());
        break;
      }
    }
  }
  std::string out;
  std::size_t start = 0;
  // Each line is tested for a bullet separately, because one paragraph can hold several items
  // parted by line breaks. The last line has no newline after it and ends the loop.
  while (true) {
    std::size_t end = inline_text.find('\n', start);
    std::string line = inline_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (start != 0) out += '\n';
    out += markdown_list_line(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string(util::trim_white_space(out));
}

std::string row_markdown(const std::vector<std::string>& cells) {
  std::string row = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != 0) row += " | ";
    row += cells[i];
  }
  return row + " |";
}

std::string table_markdown(const TableBlock& block) {
  if (block.rows.empty()) return {};
  std::string out;
  for (std::size_t r = 0; r < block.rows.size(); ++r) {
    std::vector<std::string> cells;
    for (const auto& cell : block.rows[r]) cells.push_back(markdown_cell_text(cell));
    if (r != 0) out += '\n';
    out += row_markdown(cells);
    // The alignment row has to follow the first row directly: that is what makes Markdown read the
    // lines as a table with a header.
    if (r == 0) out += "\n" + row_markdown(markdown_alignment_row(block.columns));
  }
  return out;
}

bool starts_item(const std::string& text) { return text.size() >= 2 && text.compare(0, 2, "- ") == 0; }

}  // namespace

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '\\' || c == '_' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::string markdown_cell_text(const std::vector<InlineRun>& runs) {
  std::string text;
  for (const auto& run : runs) text += run.kind == InlineRun::Kind::Text ? run.text : std::string(" ");
  const std::string joined = util::collapse_white_space(text);
  std::string out;
  // Pipes are escaped after the other characters. The other way round, the backslash added for a
  // pipe would itself be doubled and the pipe would split the cell again.
  for (char c : escape_markdown(joined)) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Looks past leading white space for a bullet sign and rewrites the line as a "- " item, dropping
// the white space on both sides of the sign. A line without one comes back unchanged, its indent
// included.
std::string markdown_list_line(std::string_view line) {
  const std::string_view rest = line.substr(leading_white(line));
  static constexpr char32_t kBullets[] = {0x2022, 0x25E6, 0x25AA, 0x2023, 0x25CF, 0x25CB, 0x25A0, 0x25A1};
  if (!rest.empty()) {
    std::size_t pos = 0;
    const char32_t first = util::next_code_point(rest, pos);
    for (char32_t bullet : kBullets)
      if (first == bullet) {
        const std::string_view after = rest.substr(pos);
        return "- " + std::string(after.substr(leading_white(after)));
      }
  }
  return std::string(line);
}

std::vector<std::string> markdown_alignment_row(const std::vector<TableColumn>& columns) {
  std::vector<std::string> cells;
  for (const auto& column : columns)
    cells.push_back(column.align == TextAlign::Center ? ":---:" : column.align == TextAlign::Right ? "---:" : "---");
  return cells;
}

std::string write_markdown(const DocumentLayout& layout) {
  std::vector<std::string> blocks;
  for (const auto& page : layout.pages) {
    for (const auto& block : page.blocks) {
      std::string text;
      if (const auto* heading = std::get_if<HeadingBlock>(&block))
        text = heading_markdown(*heading);
      else if (const auto* paragraph = std::get_if<ParagraphBlock>(&block))
        text = paragraph_markdown(*paragraph);
      else if (const auto* table = std::get_if<TableBlock>(&block))
        text = table_markdown(*table);
      if (has_visible(text)) blocks.push_back(std::move(text));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Two neighbouring items are parted by one newline and so stay in one tight list. Any other
    // pair needs the empty line, or Markdown would run the two blocks together.
    if (i != 0) out += starts_item(blocks[i - 1]) && starts_item(blocks[i]) ? "\n" : "\n\n";
    out += blocks[i];
  }
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace vellum::convert
