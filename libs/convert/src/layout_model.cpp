// The helpers several stages of the analysis share.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "layout_stages.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/order.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

// Counts a layout's tables, joins runs and intervals, and measures pieces and lines; nothing is
// kept between calls. Text is built upwards, a line's from its pieces' and a piece's from its
// characters. Paragraph alignment rests on the line edges below, judged against bounds the caller
// passes in.
std::size_t table_count(const DocumentLayout& layout) {
  std::size_t count = 0;
  for (const auto& page : layout.pages)
    for (const auto& block : page.blocks) count += std::holds_alternative<TableBlock>(block) ? 1 : 0;
  return count;
}

// Only neighbouring text runs of equal style are joined; a run of another kind is copied as it is
// and keeps the texts on either side of it apart.
std::vector<InlineRun> merge_runs(const std::vector<InlineRun>& runs) {
  std::vector<InlineRun> out;
  out.reserve(runs.size());
  for (const auto& run : runs) {
    if (run.kind == InlineRun::Kind::Text && !out.empty()) {
      InlineRun& last = out.back();
      if (last.kind == InlineRun::Kind::Text && last.bold == run.bold && last.italic == run.italic &&
          last.size == run.size) {
        last.text += run.text;
        continue;
      }
    }
    out.push_back(run);
  }
  return out;
}

std::vector<std::pair<float, float>> merge_intervals(std::vector<std::pair<float, float>> intervals) {
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& a, const auto& b) { return util::total_order_less(a.first, b.first); });
  std::vector<std::pair<float, float>> out;
  for (const auto& interval : intervals) {
    // After the sort only the last merged interval can reach the next one. Touching ends join:
    // (0,5), (5,8), (10,12) give (0,8), (10,12).
    if (!out.empty() && out.back().second >= interval.first) {
      // An interval inside the last one must not shorten it: (0,9) then (2,4) stays (0,9).
      out.back().second = std::max(out.back().second, interval.second);
    } else {
      out.push_back(interval);
    }
  }
  return out;
}

std::int64_t half_points(float value) { return util::saturating_round(2.0 * static_cast<double>(value)); }

float dominant_size(std::span<const TextPiece> pieces) {
  std::map<std::int64_t, std::uint64_t> votes;
  for (const auto& piece : pieces)
    for (const auto& c : piece.chars)
      if (c.ch != U' ') ++votes[half_points(c.size)];
  if (votes.empty()) return 12.0f;
  std::int64_t best = 0;
  std::uint64_t most = 0;
  for (const auto& [bucket, count] : votes) {
    // The map runs from small to large, so the strict comparison leaves a tie with the smaller
    // size. Size 10.5 votes in bucket 21, halved again on return.
    if (count > most) {
      most = count;
      best = bucket;
    }
  }
  return static_cast<float>(static_cast<double>(best) / 2.0);
}

std::vector<InlineRun> piece_runs(const TextPiece& piece) {
  std::vector<InlineRun> runs;
  for (const auto& c : piece.chars) {
    if (runs.empty() || !(runs.back().size == c.size && runs.back().bold == c.bold && runs.back().italic == c.italic))
      runs.push_back(InlineRun::text_run({}, c.size, c.bold, c.italic));
    util::append_utf8(runs.back().text, c.ch);
  }
  return runs;
}

std::string piece_text(const TextPiece& piece) {
  std::string text;
  for (const auto& c : piece.chars) util::append_utf8(text, c.ch);
  return text;
}

std::string line_text(const TextLine& line) {
  std::string text;
  for (std::size_t i = 0; i < line.pieces.size(); ++i) {
    if (i != 0) text += '\t';
    text += piece_text(line.pieces[i]);
  }
  return text;
}

float line_x0(const TextLine& line) { return line.pieces.empty() ? 0.0f : line.pieces.front().x0; }
float line_x1(const TextLine& line) { return line.pieces.empty() ? 0.0f : line.pieces.back().x1; }

bool is_space(char32_t c) { return util::is_scalar_value(c) && util::is_white_space(c); }

ColumnBand text_band(const TextLine& line, const LayoutStats& stats) {
  if (line.column) return *line.column;
  return ColumnBand{stats.left_edge, stats.text_right};
}

// The first test that holds wins: centre, right, then justified. m is the leftmost start, so an
// indent test on it covers every line.
TextAlign paragraph_alignment(std::span<const TextLine* const> lines, float left, float right, float size) {
  float m = std::numeric_limits<float>::max();
  for (const TextLine* line : lines) m = std::min(m, line_x0(*line));
  const float middle = (left + right) / 2;
  const bool centred = std::all_of(lines.begin(), lines.end(), [&](const TextLine* line) {
    return std::fabs((line_x0(*line) + line_x1(*line)) / 2 - middle) <= std::max(0.5f * size, 3.0f);
  });
  // With bounds 72 and 472 and size 12, each line's middle lies within 6 of 272 and each starts
  // beyond 90. Without the indent, full-width lines would count as centred.
  if (centred && m > left + 1.5f * size) return TextAlign::Center;
  const bool flush_right = std::all_of(lines.begin(), lines.end(),
                                       [&](const TextLine* line) { return std::fabs(line_x1(*line) - right) <= 2; });
  if (flush_right && m > left + 0.25f * (right - left)) return TextAlign::Right;
  if (lines.size() <= 2) return TextAlign::Left;
  // The last line of justified text may end short, so it is not tested; the size check above also
  // keeps end() - 1 valid.
  const bool justified = std::all_of(lines.begin(), lines.end() - 1,
                                     [&](const TextLine* line) { return std::fabs(line_x1(*line) - right) <= 1; });
  return justified ? TextAlign::Justify : TextAlign::Left;
}

}  // namespace vellum::convert
