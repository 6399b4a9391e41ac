// Ruling lines from the page's strokes, and tables: runs of consecutive lines whose pieces fall
// into two or more stable columns.
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout_stages.hpp"
#include "vellum/util/fatal.hpp"
#include "vellum/util/order.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

using Band = std::pair<float, float>;

float line_size(const TextLine& line) { return dominant_size(line.pieces); }

// True when the line's middle height falls within a vertical rule at or left of its text and
// within one at or right of it, with half a point of slack. The two sides may come from different
// rules.
bool boxed(const TextLine& line, const PageRules& rules) {
  if (rules.vertical.empty()) return false;
  const float middle = (line.top + line.bottom) / 2;
  const float x0 = line_x0(line);
  const float x1 = line_x1(line);
  bool left = false, right = false;
  for (const auto& rule : rules.vertical) {
    if (!(rule.top <= middle && middle <= rule.bottom)) continue;
    left = left || rule.x <= x0 + 0.5f;
    right = right || rule.x >= x1 - 0.5f;
  }
  return left && right;
}

// Touching edges count as overlap, and the first band that matches wins even if the piece reaches
// into a later one.
std::optional<std::size_t> band_of(const TextPiece& piece, const std::vector<Band>& bands) {
  for (std::size_t i = 0; i < bands.size(); ++i)
    if (bands[i].first <= piece.x1 && piece.x0 <= bands[i].second) return i;
  return std::nullopt;
}

// A row fits when each piece lands in a band of its own. A piece outside the bands, or two pieces
// in one band, is a conflict; a line without pieces never conflicts.
bool row_conflicts(const TextLine& line, const std::vector<Band>& bands) {
  if (line.pieces.empty()) return false;
  if (bands.empty()) return true;
  std::vector<bool> used(bands.size(), false);
  for (const auto& piece : line.pieces) {
    auto band = band_of(piece, bands);
    if (!band || used[*band]) return true;
    used[*band] = true;
  }
  return false;
}

// The lines from `start` that may form a table (step "candidate region"): an end index.
std::size_t region_end(const std::vector<TextLine>& lines, std::size_t start, const PageRules& rules) {
  const std::size_t n = lines.size();
  std::size_t end = start + 1;
  std::size_t o = end;
  while (o < n) {
    const TextLine& last = lines[end - 1];
    const float size = std::max(line_size(lines[o]), line_size(last));
    // The gap runs from the last accepted line's bottom to this top: at size 10, more than 25
    // points ends the region.
    const float far = 2.5f * size;
    if (lines[o].top - last.bottom > far) break;
    if (lines[o].pieces.size() >= 2) {
      end = ++o;
      continue;
    }
    const float near = 1.6f * size;
    // Lines from o to j are single-piece lines, perhaps wrapped cell text, whose baselines lie
    // closer than 1.6 times the size. They are taken only if a multi-piece line follows near
    // enough or each of them is boxed.
    std::size_t j = o;
    bool next_row = false;
    while (j < n) {
      if (lines[j].pieces.size() >= 2) {
        next_row = lines[j].top - lines[j - 1].bottom <= far;
        break;
      }
      if (lines[j].baseline - lines[j - 1].baseline >= near) break;
      ++j;
    }
    if (j == o) break;
    bool all_boxed = true;
    for (std::size_t k = o; k < j; ++k) all_boxed = all_boxed && boxed(lines[k], rules);
    if (!next_row && !all_boxed) break;
    end = j;
    if (j >= n) break;
    // Line j is not accepted yet; the outer loop judges it afresh against the new last line.
    o = j;
  }
  return end;
}

bool separated_by_rule(const TextLine& first, const TextLine& second, const PageRules& rules, float left, float right) {
  // A rule in the lower half of the second line's text does not separate: with baseline 100 and
  // size 10 the rule must lie above 95.
  const float limit = second.baseline - 0.5f * line_size(second);
  return std::any_of(rules.horizontal.begin(), rules.horizontal.end(), [&](const HorizontalRule& rule) {
    return first.baseline < rule.y && rule.y < limit && rule.left < right && rule.right > left;
  });
}

// Empty cells are passed over, so a wholly empty row counts as bold, while a cell holding runs but
// no visible text makes the row fail.
bool row_all_bold(const TableRow& row) {
  for (const auto& cell : row) {
    if (cell.empty()) continue;
    bool visible = false;
    for (const auto& run : cell) {
      if (run.kind != InlineRun::Kind::Text || util::is_blank(run.text)) continue;
      visible = true;
      if (!run.bold) return false;
    }
    if (!visible) return false;
  }
  return true;
}

float spread(const std::vector<float>& values) {
  float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
  for (float v : values) {
    if (std::isnan(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // With no usable value the bounds are still infinite and crossed, and the spread is 0.
  return low > high ? 0.0f : high - low;
}

// Left is tried first, so boxes of equal width at one place count as left. Boxes 10 to 30 and 15
// to 30 have lefts 5 apart and equal rights, which gives right. Fewer than two boxes show nothing
// and fall back to left.
TextAlign column_alignment(const std::vector<std::pair<float, float>>& boxes) {
  if (boxes.size() < 2) return TextAlign::Left;
  std::vector<float> lefts, rights, centres;
  for (const auto& [l, r] : boxes) {
    lefts.push_back(l);
    rights.push_back(r);
    centres.push_back((l + r) / 2);
  }
  if (spread(lefts) <= 1.5f) return TextAlign::Left;
  if (spread(rights) <= 1.5f) return TextAlign::Right;
  if (spread(centres) <= 1.5f) return TextAlign::Center;
  return TextAlign::Left;
}

// A table of lines [start, end), or nothing.
std::optional<LayoutTable> try_table(const std::vector<TextLine>& lines, std::size_t start, std::size_t end,
                                     const PageRules& rules) {
  std::size_t multi = 0;
  for (std::size_t i = start; i < end; ++i) multi += lines[i].pieces.size() >= 2 ? 1 : 0;
  if (multi < 2) return std::nullopt;

  std::vector<Band> intervals;
  std::size_t kept_end = start;
  // The bands grow line by line. Since a new row can change them, every row from start is tested
  // again, and the intervals are committed only when all still fit. Single-piece lines add no
  // interval but must still land in a band.
  for (std::size_t i = start; i < end; ++i) {
    std::vector<Band> candidate = intervals;
    if (lines[i].pieces.size() >= 2)
      for (const auto& piece : lines[i].pieces) candidate.emplace_back(piece.x0, piece.x1);
    const std::vector<Band> bands = merge_intervals(candidate);
    if (bands.size() < 2) break;
    bool conflict = false;
    for (std::size_t k = start; k <= i && !conflict; ++k) conflict = row_conflicts(lines[k], bands);
    if (conflict) break;
    intervals = std::move(candidate);
    kept_end = i + 1;
  }
  while (kept_end > start && lines[kept_end - 1].pieces.size() < 2 && !boxed(lines[kept_end - 1], rules)) --kept_end;
  if (kept_end == start) return std::nullopt;
  // Counted again because the kept range may be shorter than the region.
  multi = 0;
  std::size_t pieces = 0, chars = 0;
  for (std::size_t i = start; i < kept_end; ++i) {
    multi += lines[i].pieces.size() >= 2 ? 1 : 0;
    for (const auto& piece : lines[i].pieces) {
      ++pieces;
      chars += piece.chars.size();
    }
  }
  if (multi < 2) return std::nullopt;
  const std::vector<Band> bands = merge_intervals(intervals);
  // Intervals are committed only when they give at least two bands, so front and back exist.
  const float table_left = bands.front().first;
  const float table_right = bands.back().second;
  // Two bands averaging more than 30 characters a piece are refused as running prose; with three
  // or more bands the length is not tested.
  if (bands.size() == 2 && pieces > 0 && static_cast<double>(chars) / static_cast<double>(pieces) > 30.0)
    return std::nullopt;

  std::vector<float> pitches;
  for (std::size_t i = start + 1; i < kept_end; ++i)
    if (lines[i - 1].pieces.size() >= 2 && lines[i].pieces.size() >= 2)
      pitches.push_back(lines[i].baseline - lines[i - 1].baseline);
  // A plain less-than is no valid sort order once a NaN is among the values.
  std::sort(pitches.begin(), pitches.end(), util::total_order_less);
  // Three quarters of the median pitch: pitches 12, 24 and 24 give 18. With no pitch to go by the
  // limit is huge, so a line short of pieces continues the row above.
  const float threshold =
      pitches.empty() ? 0.75f * std::numeric_limits<float>::max() : 0.75f * pitches[pitches.size() / 2];
  std::size_t separated = 0;
  for (std::size_t i = start + 1; i < kept_end; ++i)
    separated += separated_by_rule(lines[i - 1], lines[i], rules, table_left, table_right) ? 1 : 0;
  const std::size_t pairs = kept_end - start - 1;
  // Rules decide the rows only if they part at least half of the neighbouring lines: five lines
  // make four pairs, so two separations are enough.
  const bool ruled = separated >= 2 && 2 * separated >= pairs;

  LayoutTable table;
  if (!pitches.empty() && std::isfinite(pitches[pitches.size() / 2])) table.row_pitch = pitches[pitches.size() / 2];
  std::vector<std::vector<std::optional<std::pair<float, float>>>> cell_boxes;
  for (std::size_t i = start; i < kept_end; ++i) {
    const TextLine& line = lines[i];
    bool opens = i == start;
    if (!opens) {
      if (ruled) {
        opens = separated_by_rule(lines[i - 1], line, rules, table_left, table_right);
      } else {
        // Without rules, a line continues the row only when it has fewer pieces than there are
        // columns and also follows closely.
        opens = !(line.pieces.size() < bands.size() && line.baseline - lines[i - 1].baseline < threshold);
      }
    }
    if (opens) {
      table.rows.emplace_back(bands.size());
      cell_boxes.emplace_back(bands.size());
    }
    for (const auto& piece : line.pieces) {
      auto band = band_of(piece, bands);
      if (!band) continue;
      TableCell& cell = table.rows.back()[*band];
      if (opens) {
        // Only the opening line sets a cell's box, so wrapped text has no say in the column's
        // alignment.
        cell_boxes.back()[*band] = std::make_pair(piece.x0, piece.x1);
      } else if (!cell.empty() && !piece.chars.empty()) {
        const LayoutChar& first = piece.chars.front();
        // Continuation text would otherwise run into the last word of the line above.
        cell.push_back(InlineRun::text_run(" ", first.size, first.bold, first.italic));
      }
      auto runs = piece_runs(piece);
      cell.insert(cell.end(), runs.begin(), runs.end());
    }
    table.line_indices.push_back(i);
  }
  for (auto& row : table.rows)
    for (auto& cell : row) cell = merge_runs(cell);
  // Bold marks a header only by contrast: a table that is bold throughout gets none.
  if (table.rows.size() >= 2 && row_all_bold(table.rows.front())) {
    table.header =
        std::any_of(table.rows.begin() + 1, table.rows.end(), [](const TableRow& row) { return !row_all_bold(row); });
  }
  for (std::size_t c = 0; c < bands.size(); ++c) {
    std::vector<std::pair<float, float>> boxes;
    for (std::size_t r = table.header ? 1 : 0; r < cell_boxes.size(); ++r)
      if (cell_boxes[r][c]) boxes.push_back(*cell_boxes[r][c]);
    table.columns.push_back(TableColumn{bands[c].first, bands[c].second, column_alignment(boxes)});
  }
  join_header_columns(table);
  return table;
}

}  // namespace

// Turns y coordinates that grow upwards into distances from the page top: on a page 800 high, y
// 100 becomes 700. The longer side sets the direction, and a square counts as horizontal.
PageRules page_rules(const FramedPage& page) {
  PageRules rules;
  const float h = page.height;
  for (const auto& r : page.rects) {
    const float x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
    const float dx = std::fabs(x0 - x1), dy = std::fabs(y0 - y1);
    if (dy > dx) {
      rules.vertical.push_back(VerticalRule{(x0 + x1) / 2, std::min(h - y0, h - y1), std::max(h - y0, h - y1)});
    } else {
      rules.horizontal.push_back(HorizontalRule{((h - y0) + (h - y1)) / 2, std::min(x0, x1), std::max(x0, x1)});
    }
  }
  return rules;
}

namespace {

// Needs at least one row; the caller has already returned when there are fewer than two.
bool column_empty_below_header(const LayoutTable& table, std::size_t c) {
  return std::all_of(table.rows.begin() + 1, table.rows.end(), [&](const TableRow& row) { return row[c].empty(); });
}

}  // namespace

// Joins neighbouring columns when the title stands over one and the cells below stand in the
// other, as with a header of nothing and "Total" above "5" and nothing. It never goes below two
// columns.
void join_header_columns(LayoutTable& table) {
  if (!table.header || table.rows.size() < 2) return;
  for (std::size_t c = 0; c + 1 < table.columns.size() && table.columns.size() > 2;) {
    const TableRow& head = table.rows.front();
    // data: the column holding the pair's cells below the header; the other only its title.
    std::optional<std::size_t> data;
    if (head[c].empty() && !head[c + 1].empty() && column_empty_below_header(table, c + 1)) data = c;
    if (!head[c].empty() && head[c + 1].empty() && column_empty_below_header(table, c)) data = c + 1;
    if (!data) {
      // The index moves on only when nothing was joined, so a joined column is compared with its
      // next neighbour too.
      ++c;
      continue;
    }
    const std::size_t title = *data == c ? c + 1 : c;
    // The title must move before its column is erased; below the header that column is empty, so
    // no text is lost.
    table.rows.front()[*data] = std::move(table.rows.front()[title]);
    for (auto& row : table.rows) row.erase(row.begin() + static_cast<std::ptrdiff_t>(title));
    // The alignment comes from the data column, while the edges span both.
    TableColumn joined = table.columns[*data];
    joined.left = std::min(table.columns[c].left, table.columns[c + 1].left);
    joined.right = std::max(table.columns[c].right, table.columns[c + 1].right);
    // Erasing either column leaves the data cells at index c, so the joined column goes there and
    // rows and columns keep matching.
    table.columns[c] = joined;
    table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(c + 1));
  }
}

std::vector<LayoutTable> detect_tables(const std::vector<TextLine>& lines, const PageRules& rules) {
  std::vector<LayoutTable> tables;
  const std::size_t n = lines.size();
  std::size_t g = 0;
  while (g < n) {
    std::size_t start = g;
    while (start < n && lines[start].pieces.size() < 2) ++start;
    if (start >= n) break;
    const std::size_t end = region_end(lines, start, rules);
    if (auto table = try_table(lines, start, end, rules)) {
      // Resumes after the last line the table kept, not at the region's end, so lines cut from it
      // can still start another table.
      g = table->line_indices.back() + 1;
      tables.push_back(std::move(*table));
    } else {
      // A failed start gives up only its own line; the next multi-piece line gets its own try.
      g = start + 1;
    }
  }
  return tables;
}

std::vector<bool> table_line_flags(std::size_t line_count, const std::vector<LayoutTable>& tables) {
  std::vector<bool> flags(line_count, false);
  for (const auto& table : tables)
    for (std::size_t index : table.line_indices) {
      // Tables built from another page's lines would otherwise write past the flags.
      if (index >= line_count) throw util::FatalInternalError("a table lists a line its page does not have");
      flags[index] = true;
    }
  return flags;
}

}  // namespace vellum::convert
