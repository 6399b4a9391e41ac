// The reading order of two-column pages, and a page's blocks: tables, headings and paragraphs
// from its lines, pictures from its placements, in reading order.
#include <algorithm>
#include <cmath>

#include "layout_stages.hpp"
#include "vellum/util/fatal.hpp"
#include "vellum/util/order.hpp"

namespace vellum::convert {

namespace {

TextLine line_of(std::vector<TextPiece> pieces) {
  TextLine line;
  line.top = pieces.front().top;
  line.bottom = pieces.front().bottom;
  line.baseline = pieces.front().baseline;
  for (const auto& piece : pieces) {
    line.top = std::min(line.top, piece.top);
    line.bottom = std::max(line.bottom, piece.bottom);
  }
  line.pieces = std::move(pieces);
  return line;
}

struct Walk {
  std::vector<const TextLine*> lines;  // the non-table lines in order
  std::vector<std::size_t> indices;    // their indices in the page's lines
};

// The heading block opened by the line at `first`: its block and the first line it did not take.
std::size_t heading_block(const Walk& walk, std::size_t first, const HeadingTest& test, const LayoutStats& stats,
                          const HeadingSizes& sizes, std::vector<KeyedBlock>& out) {
  const std::uint8_t level = heading_level(test.kind, test.size, sizes);
  std::vector<const TextLine*> taken{walk.lines[first]};
  std::size_t next = first + 1;
  while (next < walk.lines.size()) {
    const HeadingTest other = heading_kind(walk.lines, next, stats);
    if (other.kind == HeadingKind::None || heading_level(other.kind, other.size, sizes) != level) break;
    if (walk.lines[next]->baseline - taken.back()->baseline > 1.5f * test.size) break;
    taken.push_back(walk.lines[next]);
    ++next;
  }
  HeadingBlock block;
  block.level = level;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto& pieces = taken[i]->pieces;
    if (i != 0 && !pieces.empty() && !pieces.front().chars.empty()) {
      const LayoutChar& c = pieces.front().chars.front();
      block.runs.push_back(InlineRun::text_run(" ", c.size, c.bold, c.italic));
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      if (p != 0) block.runs.push_back(InlineRun::tab());
      auto runs = piece_runs(pieces[p]);
      block.runs.insert(block.runs.end(), runs.begin(), runs.end());
    }
  }
  block.runs = merge_runs(block.runs);
  block.align = paragraph_alignment(taken, stats.left_edge, stats.text_right, test.size);
  if (block.align == TextAlign::Justify) block.align = TextAlign::Left;
  out.push_back(KeyedBlock{static_cast<float>(walk.indices[first]), std::move(block)});
  return next;
}

bool continues(const Walk& walk, std::size_t at, const std::vector<const TextLine*>& open, const LayoutStats& stats) {
  const TextLine& line = *walk.lines[at];
  const TextLine& last = *open.back();
  const TextLine& first = *open.front();
  const float s = dominant_size(line.pieces);
  const float limit = stats.line_pitch && std::fabs(s - stats.body_size) <= 0.5f ? 1.25f * *stats.line_pitch : 1.75f * s;
  const float d = line.baseline - last.baseline;
  if (!(0 < d && d <= limit)) return false;
  if (!(std::fabs(s - dominant_size(last.pieces)) <= 1)) return false;
  if (is_list_item(line_text(line))) return false;
  if (at > 0 && walk.indices[at] != walk.indices[at - 1] + 1) return false;
  const float x0 = line_x0(line);
  const bool list_continuation =
      is_list_item(line_text(first)) && x0 > line_x0(first) && x0 <= line_x0(first) + 3 * s;
  const bool indented_first = open.size() == 1 && line_x0(first) > x0;
  const bool under_last = std::fabs(x0 - line_x0(last)) <= s;
  if (list_continuation || indented_first || under_last) return true;
  return !(open.size() == 1 || std::fabs(x0 - line_x0(first)) > s);
}

TextAlign picture_align(float left, float width, float page_width) {
  const float centre = left + width / 2;
  if (0.05f * page_width > std::fabs(centre - page_width / 2)) return TextAlign::Center;
  return left > page_width / 2 ? TextAlign::Right : TextAlign::Left;
}

}  // namespace

std::pair<std::vector<TextPiece>, std::vector<TextPiece>> partition_by_split(const std::vector<TextPiece>& pieces,
                                                                             float split) {
  std::pair<std::vector<TextPiece>, std::vector<TextPiece>> out;
  for (const auto& piece : pieces) (piece.x1 <= split ? out.first : out.second).push_back(piece);
  return out;
}

std::vector<TextLine> two_column_order(std::vector<TextLine> lines) {
  std::vector<float> gutters;
  for (const auto& line : lines)
    if (line.pieces.size() == 2 && line.pieces[0].chars.size() >= 15 && line.pieces[1].chars.size() >= 15)
      gutters.push_back((line.pieces[0].x1 + line.pieces[1].x0) / 2);
  if (gutters.size() < 4) return lines;
  std::sort(gutters.begin(), gutters.end(), util::total_order_less);
  const std::size_t n = gutters.size();
  const float split = gutters[n / 2];
  const auto close = static_cast<std::size_t>(
      std::count_if(gutters.begin(), gutters.end(), [&](float g) { return std::fabs(g - split) <= 12; }));
  if (close * 5 < n * 4) return lines;

  std::vector<TextLine> out, left, right;
  auto flush = [&] {
    for (auto& l : left) out.push_back(std::move(l));
    for (auto& r : right) out.push_back(std::move(r));
    left.clear();
    right.clear();
  };
  for (auto& line : lines) {
    const bool spans = std::any_of(line.pieces.begin(), line.pieces.end(),
                                   [&](const TextPiece& p) { return p.x0 < split && split < p.x1; });
    if (spans) {
      flush();
      out.push_back(std::move(line));
      continue;
    }
    auto [l, r] = partition_by_split(line.pieces, split);
    if (!l.empty()) left.push_back(line_of(std::move(l)));
    if (!r.empty()) right.push_back(line_of(std::move(r)));
  }
  flush();
  return out;
}

std::vector<LayoutBlock> page_blocks(const BlockInputs& in, const LayoutStats& stats, const HeadingSizes& sizes,
                                     const LongLineIndex& long_lines) {
  const PageLines& page = *in.page;
  std::vector<KeyedBlock> keyed;
  for (const auto& table : *in.tables) {
    if (table.line_indices.empty()) throw util::FatalInternalError("a table lists no line");
    keyed.push_back(KeyedBlock{static_cast<float>(table.line_indices.front()),
                               TableBlock{table.rows, table.columns, table.header}});
  }

  Walk walk;
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    if ((*in.table_flags)[i]) continue;
    walk.lines.push_back(&page.lines[i]);
    walk.indices.push_back(i);
  }
  std::vector<const TextLine*> open;
  float open_key = 0;
  auto finish_open = [&] {
    assemble_paragraph(open, in.page_index, open_key, stats, long_lines, keyed);
    open.clear();
  };
  for (std::size_t at = 0; at < walk.lines.size();) {
    const HeadingTest test = heading_kind(walk.lines, at, stats);
    if (test.kind != HeadingKind::None) {
      finish_open();
      at = heading_block(walk, at, test, stats, sizes, keyed);
      continue;
    }
    if (!open.empty() && !continues(walk, at, open, stats)) finish_open();
    if (open.empty()) open_key = static_cast<float>(walk.indices[at]);
    open.push_back(walk.lines[at]);
    ++at;
  }
  finish_open();

  const float w_page = page.width, h_page = page.height;
  for (auto& picture : *in.pictures) {
    const float w = std::fabs(picture.rect[2] - picture.rect[0]);
    const float h = std::fabs(picture.rect[1] - picture.rect[3]);
    if (!page.lines.empty() && std::fabs(w * h) >= 0.85f * w_page * h_page) continue;
    if (h < 4 || w < 4) continue;
    const float left = std::min(picture.rect[0], picture.rect[2]);
    const float top = h_page - std::max(picture.rect[1], picture.rect[3]);
    std::size_t k = 0;
    while (k < page.lines.size() && page.lines[k].top < top) ++k;
    PictureBlock block{picture.png,        std::move(picture.data),
                       w,                  h,
                       picture.pixel_width, picture.pixel_height,
                       picture_align(left, w, w_page)};
    keyed.push_back(KeyedBlock{static_cast<float>(k) - 0.5f, std::move(block)});
  }

  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const KeyedBlock& a, const KeyedBlock& b) { return util::total_order_less(a.key, b.key); });
  std::vector<LayoutBlock> blocks;
  blocks.reserve(keyed.size());
  for (auto& block : keyed) blocks.push_back(std::move(block.block));
  return blocks;
}

}  // namespace vellum::convert
