// The reading order of two-column pages, and a page's blocks: tables, headings and paragraphs
// from its lines, pictures from its placements, in reading order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
  const ColumnBand band = text_band(*taken.front(), stats);
  block.align = paragraph_alignment(taken, band.left, band.right, test.size);
  if (block.align == TextAlign::Justify) block.align = TextAlign::Left;
  out.push_back(KeyedBlock{static_cast<float>(walk.indices[first]), std::move(block)});
  return next;
}

bool continues(const Walk& walk, std::size_t at, const std::vector<const TextLine*>& open, const LayoutStats& stats) {
  const TextLine& line = *walk.lines[at];
  const TextLine& last = *open.back();
  const TextLine& first = *open.front();
  const float s = dominant_size(line.pieces);
  const float limit =
      stats.line_pitch && std::fabs(s - stats.body_size) <= 0.5f ? 1.25f * *stats.line_pitch : 1.75f * s;
  const float d = line.baseline - last.baseline;
  if (!(0 < d && d <= limit)) return false;
  if (!(std::fabs(s - dominant_size(last.pieces)) <= 1)) return false;
  if (is_list_item(line_text(line))) return false;
  if (at > 0 && walk.indices[at] != walk.indices[at - 1] + 1) return false;
  const float x0 = line_x0(line);
  const bool list_continuation = is_list_item(line_text(first)) && x0 > line_x0(first) && x0 <= line_x0(first) + 3 * s;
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

namespace {

struct PlacedPiece {
  const TextPiece* piece;
  std::size_t line;
  bool prose;
};

struct GutterSample {
  float x;           // the middle of the gap
  float from, to;    // the gap: the right edge of the piece left of it, the left edge of the one right of it
  std::size_t line;  // of the piece left of the gutter
  float size;        // the larger of the two pieces' sizes
};

// Where the gutters of a page of columns run: between each piece of prose (kProseChars
// characters or more) and the nearest piece right of it that stands beside it (their heights
// overlapping by half the smaller one), when that is prose too and nothing stands beside the
// first on its left. Columns whose lines do not share baselines give such pairs as well as lines
// of two pieces do; the short pieces of listings and the cells of tables give none.
std::vector<GutterSample> gutter_samples(const std::vector<TextLine>& lines) {
  std::vector<PlacedPiece> pieces;
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (const auto& piece : lines[l].pieces) {
      if (piece.vertical) continue;
      pieces.push_back(PlacedPiece{&piece, l, piece.chars.size() >= kProseChars});
    }
  std::stable_sort(pieces.begin(), pieces.end(), [](const PlacedPiece& a, const PlacedPiece& b) {
    return util::total_order_less(a.piece->top, b.piece->top);
  });
  float tallest = 0;
  for (const auto& p : pieces) tallest = std::max(tallest, p.piece->bottom - p.piece->top);
  std::vector<GutterSample> samples;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].prose) continue;
    const TextPiece& a = *pieces[i].piece;
    const float height = a.bottom - a.top;
    // The pieces whose tops lie from a piece's height above this one's top to its bottom.
    auto from = std::partition_point(pieces.begin(), pieces.end(), [&](const PlacedPiece& p) {
      return util::total_order_less(p.piece->top, a.top - tallest);
    });
    const PlacedPiece* nearest = nullptr;
    bool beside_left = false;
    std::size_t looked = 0;
    for (auto it = from; it != pieces.end() && looked < kGutterCandidates; ++it, ++looked) {
      const TextPiece& b = *it->piece;
      if (!(b.top < a.bottom)) break;
      if (&b == &a) continue;
      const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      if (!(overlap >= 0.5f * std::min(height, b.bottom - b.top))) continue;
      if (b.x1 <= a.x0) beside_left = true;
      if (!(b.x0 > a.x1)) continue;
      if (!nearest || b.x0 < nearest->piece->x0) nearest = &*it;
    }
    const float x = nearest ? (a.x1 + nearest->piece->x0) / 2 : 0;
    if (!nearest || !nearest->prose || beside_left || !std::isfinite(x)) continue;
    samples.push_back(
        GutterSample{x, a.x1, nearest->piece->x0, pieces[i].line, std::max(a.size, nearest->piece->size)});
  }
  return samples;
}

bool spans_split(const TextLine& line, float split) {
  return std::any_of(line.pieces.begin(), line.pieces.end(),
                     [&](const TextPiece& p) { return p.x0 < split && split < p.x1; });
}

// Whether the split passes through a gap of the piece between two of its characters at least
// kGutterCut of its size wide: the lines of two columns drawn as one piece.
bool gap_holds_split(const TextPiece& piece, float split) {
  const LayoutChar* previous = nullptr;  // the last non-space character
  for (const auto& c : piece.chars) {
    if (c.ch == U' ') continue;
    if (previous && previous->x1 <= split && split <= c.x0 && c.x0 - previous->x1 >= kGutterCut * piece.size)
      return true;
    previous = &c;
  }
  return false;
}

// Cuts at the split the pieces that run over it only through such a gap.
void cut_at_split(std::vector<TextLine>& lines, float split) {
  for (auto& line : lines) {
    bool cut = false;
    for (const auto& piece : line.pieces)
      cut = cut || (piece.x0 < split && split < piece.x1 && gap_holds_split(piece, split));
    if (!cut) continue;
    const VerticalRule rule{split, line.top - 1, line.bottom + 1};
    line.pieces = split_pieces_at_rules(std::move(line.pieces), std::span<const VerticalRule>(&rule, 1));
  }
}

// Enough of the samples agree with the split: at least 4, and 80 % of all on the
// page's first look, 40 % inside a column (where a further column may share the samples with
// its neighbour).
bool samples_agree(std::size_t close, std::size_t all, bool inside) {
  return close >= 4 && (inside ? close * 5 >= all * 2 : close * 5 >= all * 4);
}

// Where a page (or a column) splits in two: the place most gutter samples lie near, and which
// of its lines are read column by column (the lines cut at the split where cut_at_split says).
// The lines between two that cross the split form a region; when the samples of the whole
// agree on the split, every region is read by columns, else only the regions whose own samples
// agree. None when no region is.
struct ColumnSplit {
  float x = 0;
  std::vector<bool> by_columns;     // per line
  std::vector<std::size_t> region;  // per line
};

std::optional<ColumnSplit> column_split(std::vector<TextLine>& lines, bool inside) {
  std::vector<GutterSample> samples = gutter_samples(lines);
  if (samples.size() < 4) return std::nullopt;
  std::vector<float> xs;
  for (const auto& sample : samples) xs.push_back(sample.x);
  std::sort(xs.begin(), xs.end(), util::total_order_less);
  std::size_t best_from = 0, best_count = 0;
  for (std::size_t from = 0, to = 0; from < xs.size(); ++from) {
    to = std::max(to, from);
    while (to < xs.size() && xs[to] - xs[from] <= 24) ++to;
    if (to - from > best_count) {
      best_count = to - from;
      best_from = from;
    }
  }
  ColumnSplit out{xs[best_from + best_count / 2], std::vector<bool>(lines.size(), false), {}};
  // A sample agrees when its middle lies near the split or its gap holds the split (the gap
  // after a column's short last line is wider than the gutter).
  auto is_close = [&](const GutterSample& g) {
    return std::fabs(g.x - out.x) <= 12 || (g.from <= out.x && out.x <= g.to);
  };
  const auto close = static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), is_close));
  const bool whole = samples_agree(close, samples.size(), inside);
  if (close < 4) return std::nullopt;
  // A gutter is narrow where most of its lines are full (kGutterSizes of their size at most):
  // the far-apart fields of a form are no columns. The split goes to the middle of the room every
  // agreeing gap leaves, when there is some.
  float from = -std::numeric_limits<float>::infinity(), to = std::numeric_limits<float>::infinity();
  std::size_t narrow = 0;
  for (const auto& sample : samples)
    if (is_close(sample)) {
      from = std::max(from, sample.from);
      to = std::min(to, sample.to);
      if (sample.to - sample.from <= kGutterSizes * sample.size) ++narrow;
    }
  if (2 * narrow < close) return std::nullopt;
  if (from < to) out.x = (from + to) / 2;
  cut_at_split(lines, out.x);
  // Region numbers: lines crossing the split get none.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // A band with no text across the page, kBandSizes of the text's size or more from one
  // baseline to the next, ends a region as well: rows of stanzas or boxes read row by row.
  std::vector<std::size_t> region(lines.size(), kNone);
  std::size_t regions = 0;
  bool open = false;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (spans_split(lines[l], out.x)) {
      open = false;
      continue;
    }
    if (open && l > 0) {
      const float size = std::max(dominant_size(lines[l].pieces), dominant_size(lines[l - 1].pieces));
      if (lines[l].baseline - lines[l - 1].baseline >= kBandSizes * size) open = false;
    }
    if (!open) ++regions;
    open = true;
    region[l] = regions - 1;
  }
  std::vector<std::size_t> region_all(regions, 0), region_close(regions, 0);
  for (const auto& sample : samples) {
    const std::size_t r = region[sample.line];
    if (r == kNone) continue;
    ++region_all[r];
    if (is_close(sample)) ++region_close[r];
  }
  bool any = false;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::size_t r = region[l];
    out.by_columns[l] = r != kNone && (whole || samples_agree(region_close[r], region_all[r], inside));
    any = any || out.by_columns[l];
  }
  if (!any) return std::nullopt;
  out.region = std::move(region);
  return out;
}

std::vector<TextLine> columns_in_order(std::vector<TextLine> lines, int depth,
                                       std::vector<std::array<ColumnBand, 2>>* runs) {
  const auto found = column_split(lines, depth > 0);
  if (!found) return lines;
  const float split = found->x;
  std::vector<TextLine> out, left, right;
  auto flush = [&] {
    if (left.empty() && right.empty()) return;
    std::array<ColumnBand, 2> bands{};
    if (depth == 0 && runs) runs->push_back(bands);
    for (auto* side : {&left, &right}) {
      // The column's edges: where its lines start, and where its long lines end.
      ColumnBand band{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
      float any_right = band.right;
      for (const auto& line : *side) {
        std::size_t chars = 0;
        for (const auto& piece : line.pieces) chars += piece.chars.size();
        band.left = std::min(band.left, line_x0(line));
        any_right = std::max(any_right, line_x1(line));
        if (chars > 20) band.right = std::max(band.right, line_x1(line));
      }
      if (!(band.right > band.left)) band.right = any_right;
      for (auto& line : *side) {
        line.column = band;
        if (depth == 0) {
          line.column_run = static_cast<std::uint32_t>(runs ? runs->size() : 0);
          line.right_column = side == &right;
        }
      }
      if (depth == 0 && runs) runs->back()[side == &right ? 1 : 0] = band;
      auto ordered =
          depth + 1 < kColumnDepth ? columns_in_order(std::move(*side), depth + 1, nullptr) : std::move(*side);
      for (auto& l : ordered) out.push_back(std::move(l));
      side->clear();
    }
  };
  for (std::size_t at = 0; at < lines.size(); ++at) {
    TextLine& line = lines[at];
    if (!found->by_columns[at]) {
      flush();
      out.push_back(std::move(line));
      continue;
    }
    if (at > 0 && found->region[at] != found->region[at - 1]) flush();
    auto [l, r] = partition_by_split(line.pieces, split);
    for (auto [part, side] : {std::pair{&l, &left}, std::pair{&r, &right}}) {
      if (part->empty()) continue;
      TextLine taken = line_of(std::move(*part));
      taken.column_run = line.column_run;
      taken.right_column = line.right_column;
      side->push_back(std::move(taken));
    }
  }
  flush();
  return out;
}

// The run of columns a block stands in and whether in its right column: those of its first
// line, for a picture those of the line it comes before when it lies within that line's column.
std::pair<std::uint32_t, bool> block_column(const KeyedBlock& block, const PageLines& page) {
  if (page.lines.empty() || !(block.key >= -0.5f)) return {0, false};
  const auto k = static_cast<std::size_t>(std::ceil(block.key));
  const TextLine& line = page.lines[std::min(k, page.lines.size() - 1)];
  if (line.column_run == 0 || line.column_run > page.column_runs.size()) return {0, false};
  if (const auto* picture = std::get_if<PictureBlock>(&block.block)) {
    const ColumnBand& band = page.column_runs[line.column_run - 1][line.right_column ? 1 : 0];
    if (picture->width > band.right - band.left + 24) return {0, false};
  }
  return {line.column_run, line.right_column};
}

// A paragraph keeps the room the page leaves above it beyond the line pitch (a quarter pitch
// or more, at most kMostSpaceBefore pitches), when the block above is in the same column.
void set_space_before(std::vector<KeyedBlock>& keyed, const LayoutStats& stats) {
  for (std::size_t i = 1; i < keyed.size(); ++i) {
    auto* paragraph = std::get_if<ParagraphBlock>(&keyed[i].block);
    const TextLine* above = keyed[i - 1].last_line;
    const TextLine* first = keyed[i].first_line;
    if (!paragraph || !above || !first) continue;
    if (above->column_run != first->column_run || above->right_column != first->right_column) continue;
    const float pitch = stats.line_pitch.value_or(1.2f * paragraph->size);
    const float room = first->baseline - above->baseline - pitch;
    if (room >= 0.25f * pitch) paragraph->space_before = std::min(room, kMostSpaceBefore * pitch);
  }
}

}  // namespace

std::vector<TextLine> two_column_order(std::vector<TextLine> lines, std::vector<std::array<ColumnBand, 2>>* runs) {
  if (runs) runs->clear();
  return columns_in_order(std::move(lines), 0, runs);
}

LayoutPage page_blocks(const BlockInputs& in, const LayoutStats& stats, const HeadingSizes& sizes,
                       const LongLineIndex& long_lines) {
  const PageLines& page = *in.page;
  std::vector<KeyedBlock> keyed;
  for (const auto& table : *in.tables) {
    if (table.line_indices.empty()) throw util::FatalInternalError("a table lists no line");
    if (table.line_indices.back() >= page.lines.size()) throw util::FatalInternalError("a table line is missing");
    keyed.push_back(KeyedBlock{static_cast<float>(table.line_indices.front()),
                               TableBlock{table.rows, table.columns, table.header, table.row_pitch},
                               &page.lines[table.line_indices.front()], &page.lines[table.line_indices.back()]});
  }

  Walk walk;
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    if ((*in.table_flags)[i]) continue;
    walk.lines.push_back(&page.lines[i]);
    walk.indices.push_back(i);
  }
  std::vector<const TextLine*> open;
  float open_key = 0;
  auto mark_lines = [&](std::size_t from, const TextLine* first, const TextLine* last) {
    for (std::size_t k = from; k < keyed.size(); ++k) {
      keyed[k].first_line = first;
      keyed[k].last_line = last;
    }
  };
  auto finish_open = [&] {
    const std::size_t from = keyed.size();
    assemble_paragraph(open, in.page_index, open_key, stats, long_lines, keyed);
    if (!open.empty()) mark_lines(from, open.front(), open.back());
    open.clear();
  };
  for (std::size_t at = 0; at < walk.lines.size();) {
    const HeadingTest test = heading_kind(walk.lines, at, stats);
    if (test.kind != HeadingKind::None) {
      finish_open();
      const std::size_t from = keyed.size();
      const std::size_t next = heading_block(walk, at, test, stats, sizes, keyed);
      mark_lines(from, walk.lines[at], walk.lines[next - 1]);
      at = next;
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
    PictureBlock block{picture.png,          std::move(picture.data),       w, h, picture.pixel_width,
                       picture.pixel_height, picture_align(left, w, w_page)};
    keyed.push_back(KeyedBlock{static_cast<float>(k) - 0.5f, std::move(block)});
  }

  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const KeyedBlock& a, const KeyedBlock& b) { return util::total_order_less(a.key, b.key); });
  set_space_before(keyed, stats);
  LayoutPage out;
  out.width = page.width;
  out.height = page.height;
  out.blocks.reserve(keyed.size());
  std::uint32_t open_run = 0;
  for (auto& block : keyed) {
    const auto [run, right] = block_column(block, page);
    const std::size_t at = out.blocks.size();
    if (run != open_run && open_run != 0) out.column_runs.back().end = at;
    if (run != open_run && run != 0) {
      const auto& bands = page.column_runs[run - 1];
      out.column_runs.push_back(ColumnRun{at, at, at, bands[0], bands[1]});
    }
    open_run = run;
    if (run != 0 && !right) out.column_runs.back().right_first = at + 1;
    out.blocks.push_back(std::move(block.block));
  }
  if (open_run != 0) out.column_runs.back().end = out.blocks.size();
  return out;
}

}  // namespace vellum::convert
