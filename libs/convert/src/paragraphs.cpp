// Paragraph assembly: a group of lines becomes one paragraph block; at each line end the text
// either reads on (the line was wrapped) or breaks, a word divided across two lines loses its
// hyphen, and the paragraph's size, alignment and indents are measured.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "layout_stages.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

float paragraph_size(std::span<const TextLine* const> lines) {
  std::map<std::int64_t, std::uint64_t> votes;
  for (const TextLine* line : lines) ++votes[half_points(dominant_size(line->pieces))];
  std::int64_t best = votes.begin()->first;
  std::uint64_t most = 0;
  for (const auto& [bucket, count] : votes)
    if (count > most) {
      most = count;
      best = bucket;
    }
  return static_cast<float>(static_cast<double>(best) / 2.0);
}

float wrap_margin(float left, std::size_t page_index, std::span<const LongLine> long_lines, float text_right) {
  float same_page = -std::numeric_limits<float>::infinity();
  float any_page = -std::numeric_limits<float>::infinity();
  for (const auto& line : long_lines) {
    if (!(std::fabs(line.x0 - left) <= 2)) continue;
    any_page = std::max(any_page, line.x1);
    if (line.page == page_index) same_page = std::max(same_page, line.x1);
  }
  if (same_page > left) return same_page;
  if (any_page > left) return any_page;
  return text_right;
}

float first_word_width(const TextLine& line) {
  if (line.pieces.empty()) return 0;
  const auto& chars = line.pieces.front().chars;
  std::size_t k = 0;
  while (k < chars.size() && chars[k].ch != U' ') ++k;
  if (k == 0) return 0.0f;
  // The extent of its characters: a word read right to left starts at its right end.
  float left = chars.front().x0, right = chars.front().x1;
  for (std::size_t i = 1; i < k; ++i) {
    left = std::min(left, chars[i].x0);
    right = std::max(right, chars[i].x1);
  }
  return right - left;
}

bool begins_lowercase(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  const char32_t c = util::next_code_point(text, pos);
  return (c >= U'a' && c <= U'z') || (c >= 0xAA && util::is_lowercase(c));
}

void drop_last_code_point(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) break;
  }
}

void add_joint(const TextLine& a, const TextLine& b, float margin, std::vector<InlineRun>& runs) {
  const float size_a = dominant_size(a.pieces);
  if (line_x1(a) + 0.28f * size_a + first_word_width(b) > margin - 1) {
    const std::string text_a = line_text(a);
    if (!text_a.empty() && text_a.back() == '-' && begins_lowercase(line_text(b))) {
      if (!runs.empty() && runs.back().kind == InlineRun::Kind::Text && !runs.back().text.empty())
        drop_last_code_point(runs.back().text);
      return;
    }
    if (!runs.empty() && runs.back().kind == InlineRun::Kind::Text) {
      runs.push_back(InlineRun::text_run(" ", runs.back().size, runs.back().bold, runs.back().italic));
    } else {
      runs.push_back(InlineRun::text_run(" ", size_a, false, false));
    }
    return;
  }
  runs.push_back(InlineRun::line_break());
}

}  // namespace

std::vector<LongLine> long_lines(const std::vector<PageLines>& pages, const std::vector<std::vector<bool>>& flags) {
  std::vector<LongLine> out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t l = 0; l < pages[p].lines.size(); ++l) {
      if (flags[p][l]) continue;
      const TextLine& line = pages[p].lines[l];
      std::size_t chars = 0;
      for (const auto& piece : line.pieces) chars += piece.chars.size();
      if (chars > 20) out.push_back(LongLine{p, line_x0(line), line_x1(line)});
    }
  }
  return out;
}

void assemble_paragraph(std::span<const TextLine* const> lines, std::size_t page_index, float key,
                        const LayoutStats& stats, std::span<const LongLine> long_lines, std::vector<KeyedBlock>& out) {
  if (lines.empty()) return;
  ParagraphBlock block;
  block.size = paragraph_size(lines);
  float left = std::numeric_limits<float>::max();
  for (const TextLine* line : lines) left = std::min(left, line_x0(*line));
  const float margin = wrap_margin(left, page_index, long_lines, stats.text_right);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) add_joint(*lines[i - 1], *lines[i], margin, block.runs);
    const auto& pieces = lines[i]->pieces;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      if (p != 0) block.runs.push_back(InlineRun::tab());
      auto runs = piece_runs(pieces[p]);
      block.runs.insert(block.runs.end(), runs.begin(), runs.end());
    }
  }
  block.runs = merge_runs(block.runs);
  block.align = paragraph_alignment(lines, stats.left_edge, stats.text_right, block.size);
  if (block.align != TextAlign::Center && block.align != TextAlign::Right) {
    const float s = block.size;
    if (left - stats.left_edge > 0.5f * s) block.left_indent = left - stats.left_edge;
    if (lines.size() >= 2) {
      float rest = std::numeric_limits<float>::max();
      for (std::size_t i = 1; i < lines.size(); ++i) rest = std::min(rest, line_x0(*lines[i]));
      const float indent = line_x0(*lines.front()) - rest;
      if (indent > 0.5f * s) block.first_indent = indent;
    }
  }
  out.push_back(KeyedBlock{key, std::move(block)});
}

}  // namespace vellum::convert
