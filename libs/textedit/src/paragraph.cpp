// Run-styled text encoding and paragraph detection.

#include "vellum/textedit/paragraph.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>

#include "number_helpers.hpp"
#include "text_helpers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::textedit {
namespace {

using detail::kInfinity;

using detail::nan_max;
using detail::nan_min;

// Runs joined along one baseline, left to right. The characters can include spaces that
// build_lines put between runs, so they may be more than the runs' own text.
struct TextLine {
  // The drawn size the runs share; empty once one differs by more than 0.05. A line without a size
  // can neither continue a chain nor be added to one.
  std::optional<double> size;
  std::vector<std::size_t> run_indices;
  std::vector<CharEntry> chars;
  double x0 = 0;
  double x1 = 0;
  double baseline = 0;
  double width() const { return x1 - x0; }
};

std::vector<CharEntry> entries_of(const TextRun& run, std::size_t index) {
  std::vector<CharEntry> out;
  for (char32_t c : code_points(run.text)) out.push_back({c, index});
  return out;
}

// Accepts upright, unmirrored, unslanted runs with something visible in them. The matrix test is
// written as a negated whole so that a NaN element fails it too.
bool is_candidate(const TextRun& run) {
  const Matrix& m = run.matrix;
  if (!(m[0] > 0 && m[3] > 0 && std::abs(m[1]) < 1e-6 && std::abs(m[2]) < 1e-6)) return false;
  const auto chars = code_points(run.text);
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return !is_white(c); });
}

// Sorts the candidate runs from the top of the page down and then from left to right, and lets
// each run either join the newest line or open another. Earlier lines are not tried again, so the
// sort order decides what can join.
std::vector<TextLine> build_lines(std::span<const TextRun> runs) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (is_candidate(runs[i])) order.push_back(i);
  }
  // strong_order also ranks NaN values, which keeps the comparison valid for the sort. The
  // baseline operands are swapped because a higher y comes first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto by_baseline = std::strong_order(runs[b].matrix[5], runs[a].matrix[5]);
    if (by_baseline != 0) return by_baseline < 0;
    return std::strong_order(runs[a].x0, runs[b].x0) < 0;
  });
  std::vector<TextLine> lines;
  for (std::size_t index : order) {
    const TextRun& r = runs[index];
    const double s = drawn_size(r);
    if (!lines.empty()) {
      TextLine& line = lines.back();
      const double b = line.size ? nan_max(*line.size, s) : s;
      // The floor of 1 keeps the gap limits usable for tiny text. At size 10 a run joins with a
      // gap from -5 (overlap) to 10, and a gap above 1.2 counts as a missing space.
      const double m = nan_max(b, 1);
      const double gap = r.x0 - line.x1;
      if (std::abs(line.baseline - r.matrix[5]) < 0.05 && -0.5 * m <= gap && gap <= m) {
        std::vector<CharEntry> chars = entries_of(r, index);
        if (gap > 0.12 * m && !line.chars.empty() && !is_white(line.chars.back().c) && !chars.empty() &&
            !is_white(chars.front().c)) {
          // The added space borrows the run before it, so it is measured and encoded in that run's
          // style.
          line.chars.push_back({U' ', line.run_indices.back()});
        }
        line.chars.insert(line.chars.end(), chars.begin(), chars.end());
        line.run_indices.push_back(index);
        // An overlapping run may end before the line does, so the right end must not move back.
        line.x1 = nan_max(line.x1, r.x1);
        if (line.size && std::abs(*line.size - s) > 0.05) line.size.reset();
        continue;
      }
    }
    lines.push_back(TextLine{s, {index}, entries_of(r, index), r.x0, r.x1, r.matrix[5]});
  }
  return lines;
}

// The entries up to the first white-space character.
std::span<const CharEntry> first_word(std::span<const CharEntry> trimmed) {
  std::size_t end = 0;
  while (end < trimmed.size() && !is_white(trimmed[end].c)) ++end;
  return trimmed.first(end);
}

// Width of one space in the run of the line's last visible character.
std::optional<double> space_after(const StyleMap& styles, std::span<const CharEntry> trimmed) {
  // The space is tagged with the last character's run so that measure_pieces picks that run's font
  // and spacing.
  if (trimmed.empty()) return std::nullopt;
  const CharEntry space{U' ', trimmed.back().run};
  return measure_pieces(styles, std::span<const CharEntry>(&space, 1));
}

// Links lines into paragraphs: grow follows a chain downwards from a start line, accept turns it
// into a Paragraph or refuses it, and run repeats this over the lines. The two indexes built in
// the constructor serve the baseline searches and the test for full lines.
class Chainer {
 public:
  // The flag vectors take their length from the member lines_, so lines_ must stay declared before
  // them; members are initialised in declaration order.
  Chainer(std::span<const TextRun> runs, const StyleMap& styles, std::vector<TextLine> lines, std::uint32_t page)
      : runs_(runs),
        styles_(styles),
        lines_(std::move(lines)),
        used_(lines_.size(), false),
        in_chain_(lines_.size(), false),
        page_(page) {
    index_baselines();
    index_columns();
  }

  std::vector<Paragraph> run() {
    std::vector<Paragraph> found;
    for (std::size_t start = 0; start < lines_.size(); ++start) {
      if (used_[start]) continue;
      std::vector<std::size_t> chain = grow(start);
      if (chain.size() < 2) continue;
      if (auto paragraph = accept(chain)) {
        for (std::size_t k : chain) used_[k] = true;
        found.push_back(std::move(*paragraph));
      }
    }
    return found;
  }

 private:
  // Lines by baseline, lowest first (ties in creation order); lines whose baseline is not a
  // number are never found by a baseline test, so they are not indexed.
  void index_baselines() {
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      if (!std::isnan(lines_[k].baseline)) by_baseline_.push_back(k);
    }
    // A NaN here would break the strict ordering that the sort and the later binary search depend
    // on.
    std::stable_sort(by_baseline_.begin(), by_baseline_.end(),
                     [&](std::size_t a, std::size_t b) { return lines_[a].baseline < lines_[b].baseline; });
  }

  // The lines whose baseline may lie in [low, high]: a little wider, so that the exact tests of
  // the callers decide.
  template <typename F>
  void for_baselines_in(double low, double high, F&& f) const {
    // The slack grows with the coordinates, as rounding error does: for 680 and 695 it is about
    // 0.0014.
    const double slack = 1e-6 * (std::abs(low) + std::abs(high) + 1);
    auto first = std::lower_bound(by_baseline_.begin(), by_baseline_.end(), low - slack,
                                  [&](std::size_t k, double v) { return lines_[k].baseline < v; });
    for (auto it = first; it != by_baseline_.end() && lines_[*it].baseline <= high + slack; ++it) f(*it);
  }

  // The column width at each line's left edge: the widest line (at least 0) whose x0 lies
  // within 1 of it, worked out once per distinct left edge.
  void index_columns() {
    std::map<double, double> widest_at;  // x0 -> the widest line starting exactly there
    for (const TextLine& line : lines_) {
      if (std::isnan(line.x0)) continue;
      // Starting from 0 keeps a negative width from lowering the column, and nan_max skips a NaN
      // one.
      auto [it, fresh] = widest_at.try_emplace(line.x0, 0.0);
      it->second = nan_max(it->second, line.width());
    }
    std::map<double, double> column;
    for (auto it = widest_at.begin(); it != widest_at.end(); ++it) {
      double widest = 0;
      // The search range is a little wider than 1 on both sides, and the exact test inside
      // decides. Nearness does not chain: with left edges 72, 72.6 and 73.4, the column at 72
      // leaves out 73.4, while the one at 72.6 sees all three.
      for (auto other = widest_at.lower_bound(it->first - 1 - 1e-6 * (std::abs(it->first) + 1));
           other != widest_at.end() && other->first <= it->first + 1 + 1e-6 * (std::abs(it->first) + 1); ++other) {
        if (std::abs(other->first - it->first) <= 1) widest = nan_max(widest, other->second);
      }
      column.emplace(it->first, widest);
    }
    // Lines whose x0 is NaN keep a column width of 0, since they have no entry in the map.
    column_.resize(lines_.size(), 0);
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      if (!std::isnan(lines_[k].x0)) column_[k] = column.at(lines_[k].x0);
    }
  }

  // Adds the nearest fitting line below the last one until a test fails, and returns the chain
  // from top to bottom. A result of one line means no paragraph.
  std::vector<std::size_t> grow(std::size_t start) {
    std::vector<std::size_t> chain{start};
    in_chain_[start] = true;
    std::optional<double> previous_pitch;
    while (true) {
      const TextLine& p = lines_[chain.back()];
      if (!p.size) break;
      const double s = *p.size;
      // The first line may start elsewhere (indented, or hanging out to the left) by up to six
      // times the size, as long as the next line begins before it ends; such a first line needs
      // two lines below it to show where their column ends.
      const bool first = chain.size() == 1;
      std::optional<std::size_t> chosen;
      std::optional<std::size_t> shifted;
      // With size 10 and a baseline of 700, the next baseline must lie from 680 up to, but not
      // including, 695.
      for_baselines_in(p.baseline - 2 * s, p.baseline - 0.5 * s, [&](std::size_t k) {
        if (used_[k] || in_chain_[k]) return;
        const TextLine& line = lines_[k];
        const double drop = p.baseline - line.baseline;
        if (!(0.5 * s < drop && drop <= 2 * s)) return;
        const double dx = std::abs(line.x0 - p.x0);
        std::optional<std::size_t>* slot = nullptr;
        // Candidates go to one of two slots, so that the same left edge and a shifted first line
        // can be compared afterwards.
        if (dx <= 1) {
          slot = &chosen;
        } else if (first && dx <= 6 * s && line.x0 < p.x1) {
          slot = &shifted;
        } else {
          return;
        }
        if (!*slot) {
          *slot = k;
          return;
        }
        // The higher baseline, which is the nearer one, wins; at equal baselines the lower line
        // index does. The outcome so does not depend on the order of the visits.
        const auto order = std::strong_order(line.baseline, lines_[**slot].baseline);
        if (order > 0 || (order == 0 && k < **slot)) *slot = k;
      });
      // A shifted candidate wins only when it is strictly nearer; at the same baseline the aligned
      // one stays.
      if (shifted && (!chosen || lines_[*shifted].baseline > lines_[*chosen].baseline)) chosen = shifted;
      if (!chosen) break;
      const TextLine& c = lines_[*chosen];
      const double pitch = p.baseline - c.baseline;
      // From here on a failed test ends the chain. No candidate further down is tried, as that
      // would skip over a line of text.
      if (!(c.size && std::abs(*c.size - s) <= 0.05)) break;
      // The pitch is compared with the step just before it, not with the first one, so small
      // differences may add up along a long chain.
      if (previous_pitch && !(std::abs(pitch - *previous_pitch) <= 0.5)) break;
      if (something_between(p, c, *chosen)) break;
      // A line goes to only one slot, so the two are equal only when the shifted candidate was
      // taken. That case needs the column of the line below, since the upper line starts
      // elsewhere.
      if (!(chosen == shifted ? is_full_before(chain.back(), *chosen) : is_full(chain.back(), c))) break;
      chain.push_back(*chosen);
      in_chain_[*chosen] = true;
      previous_pitch = pitch;
    }
    // The marks only keep a chain from meeting itself, so they are cleared for the next start;
    // used_ is what lasts.
    for (std::size_t k : chain) in_chain_[k] = false;
    // A shifted first line with a single line under it does not prove a column, so the chain
    // shrinks to one line and run passes over it.
    if (chain.size() == 2 && std::abs(lines_[chain[0]].x0 - lines_[chain[1]].x0) > 1) chain.pop_back();
    return chain;
  }

  // Looks for another line between the two baselines that also overlaps them sideways, from p's
  // left edge to the further right end. Text in a neighbouring column therefore does not break the
  // chain.
  bool something_between(const TextLine& p, const TextLine& c, std::size_t chosen) const {
    const double right = nan_max(p.x1, c.x1);
    bool found = false;
    for_baselines_in(c.baseline + 0.05, p.baseline - 0.05, [&](std::size_t k) {
      // The search cannot be stopped from inside the callback, so the remaining lines are passed
      // over.
      if (found || k == chosen) return;
      const TextLine& line = lines_[k];
      if (c.baseline + 0.05 < line.baseline && line.baseline < p.baseline - 0.05 && line.x0 < right && line.x1 > p.x0)
        found = true;
    });
    return found;
  }

  // How far line `p` would reach from `end` (where its text ends, measured as the caller
  // measures) with a space and the first word of line `c` put after it; nothing when `p` holds
  // no text or either does not measure.
  std::optional<double> reach_with_next_word(const TextLine& p, const TextLine& c, double end) const {
    const auto trimmed = trim_pieces(p.chars);
    if (trimmed.empty()) return std::nullopt;
    const auto space = space_after(styles_, trimmed);
    const auto word = measure_pieces(styles_, first_word(trim_pieces(c.chars)));
    if (!space || !word) return std::nullopt;
    return end + *space + *word;
  }

  // The next line's first word would not have fitted at the end of line `upper`.
  bool is_full(std::size_t upper, const TextLine& c) const {
    const TextLine& p = lines_[upper];
    const auto reach = reach_with_next_word(p, c, p.width());
    // With a column of 200, an upper line of 180, a space of 3 and a next word of 25, the reach is
    // 208 and the line is full. A word of 10 reaches only 193, so the author of the text could
    // have kept it above and the paragraph ends there.
    return reach && *reach > column_[upper] - 0.5;
  }

  // The same for a first line that starts elsewhere than the line below it, measured against
  // the right edge of the column the following lines start; the first line must not reach
  // past that edge.
  bool is_full_before(std::size_t upper, std::size_t below) const {
    const TextLine& p = lines_[upper];
    const TextLine& c = lines_[below];
    const auto reach = reach_with_next_word(p, c, p.x1);
    if (!reach) return false;
    // The right edge is an absolute x here, which is why the reach is measured from p.x1 and not
    // from the line's width.
    const double right = c.x0 + column_[below];
    return p.x1 <= right + 1 && *reach > right - 0.5;
  }

  // Refuses the whole chain when a run is not editable, a piece has no exact start or the text
  // does not measure. Leaving out a single run would leave a gap in the text.
  std::optional<Paragraph> accept(const std::vector<std::size_t>& chain) const {
    Paragraph paragraph;
    for (std::size_t k : chain) {
      for (std::size_t index : lines_[k].run_indices) {
        const TextRun& run = runs_[index];
        if (!run.editable) return std::nullopt;
        for (const RunPiece& piece : run.pieces) {
          if (!piece.start_exact) return std::nullopt;
        }
        paragraph.run_indices.push_back(index);
        // Kept in step with run_indices: the rewrite compares the two lists with freshly extracted
        // runs to tell whether the content has changed.
        paragraph.run_first_ops.push_back(run.pieces.front().op_index);
      }
    }
    paragraph.char_runs = joined_text(chain);
    if (!measure_pieces(styles_, paragraph.char_runs)) return std::nullopt;
    std::vector<char32_t> chars;
    for (const CharEntry& entry : paragraph.char_runs) {
      chars.push_back(entry.c);
      // A new piece starts where the run index changes, so a run that comes back after another
      // gets a second piece.
      if (paragraph.pieces.empty() || paragraph.pieces.back().run_index != entry.run)
        paragraph.pieces.push_back({"", entry.run});
      util::append_utf8(paragraph.pieces.back().text, entry.c);
    }
    paragraph.text = utf8_of(chars);
    measure(chain, paragraph);
    return paragraph;
  }

  // Joins the trimmed lines, with a space between them where the break did not split a word. "3-"
  // followed by "4" gives "3- 4", because the hyphen is kept tight only between letters.
  std::vector<CharEntry> joined_text(const std::vector<std::size_t>& chain) const {
    std::vector<CharEntry> text;
    for (std::size_t k : chain) {
      const auto trimmed = trim_pieces(lines_[k].chars);
      if (!text.empty()) {
        const CharEntry last = text.back();
        // A soft hyphen marks a split made for the line break only, so it goes and no space is
        // added: "para", soft hyphen, "graph" gives "paragraph".
        if (last.c == 0x00AD) {
          text.pop_back();
        } else if (last.c == U'-' && text.size() >= 2 && is_letter(text[text.size() - 2].c) && !trimmed.empty() &&
                   is_letter(trimmed.front().c)) {
          // "exam-" and "ple" give "exam-ple".
        } else {
          text.push_back({U' ', last.run});
        }
      }
      text.insert(text.end(), trimmed.begin(), trimmed.end());
    }
    return text;
  }

  // Needs a chain of at least two lines, as it reads the second and divides by the number of
  // steps; run ensures this.
  void measure(const std::vector<std::size_t>& chain, Paragraph& paragraph) const {
    const TextLine& first = lines_[chain.front()];
    const TextLine& last = lines_[chain.back()];
    paragraph.first_left = first.x0;
    if (std::abs(first.x0 - lines_[chain[1]].x0) > 1) {
      measure_shifted(chain, paragraph);
      return;
    }
    const double s1 = first.size.value_or(0);
    double x1 = -kInfinity;
    double widest = 0;
    for (std::size_t k : chain) {
      x1 = nan_max(x1, lines_[k].x1);
      widest = nan_max(widest, lines_[k].width());
    }
    double y1 = first.baseline;
    for (std::size_t index : paragraph.run_indices) y1 = nan_max(y1, runs_[index].y1);
    // The bottom edge allows a quarter of the font size below the last baseline for descenders.
    paragraph.bbox = {first.x0, last.baseline - 0.25 * s1, x1, y1};
    paragraph.left = first.x0;
    paragraph.first_baseline = first.baseline;
    paragraph.line_count = chain.size();
    // The mean step between lines: baselines 700, 686 and 672.5 give 27.5 / 2 = 13.75.
    paragraph.leading = (first.baseline - last.baseline) / static_cast<double>(chain.size() - 1);
    paragraph.font_size = s1;
    paragraph.page_index = page_;

    const double column = column_[chain.front()];
    // The smallest width at which some line could also have held the first word of the next line.
    double narrowest_break = kInfinity;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const TextLine& line = lines_[chain[i]];
      const auto reach = reach_with_next_word(line, lines_[chain[i + 1]], line.width());
      if (reach) narrowest_break = nan_min(narrowest_break, *reach);
    }
    const double upper = nan_max(narrowest_break - 0.01, widest);
    // The column width, capped just under that smallest break but not below the widest line. With
    // a widest line of 190 and a column of 200, a break at 196 gives 195.99, and one at 208 gives
    // 200.
    paragraph.width = nan_min(upper, nan_max(widest, column));
  }

  // As measure, for a first line starting elsewhere than the rest: the lines below give the
  // left edge, and every line shares one right edge.
  void measure_shifted(const std::vector<std::size_t>& chain, Paragraph& paragraph) const {
    const TextLine& first = lines_[chain.front()];
    const TextLine& last = lines_[chain.back()];
    const double left = lines_[chain[1]].x0;
    const double s1 = first.size.value_or(0);
    double x1 = -kInfinity;
    for (std::size_t k : chain) x1 = nan_max(x1, lines_[k].x1);
    double y1 = first.baseline;
    for (std::size_t index : paragraph.run_indices) y1 = nan_max(y1, runs_[index].y1);
    // A first line that hangs out to the left must still lie inside the box, hence the smaller of
    // the two edges.
    paragraph.bbox = {nan_min(first.x0, left), last.baseline - 0.25 * s1, x1, y1};
    paragraph.left = left;
    paragraph.first_baseline = first.baseline;
    paragraph.line_count = chain.size();
    paragraph.leading = (first.baseline - last.baseline) / static_cast<double>(chain.size() - 1);
    paragraph.font_size = s1;
    paragraph.page_index = page_;

    const double widest = nan_max(0.0, x1 - left);
    double narrowest_break = kInfinity;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const TextLine& line = lines_[chain[i]];
      const auto reach = reach_with_next_word(line, lines_[chain[i + 1]], line.x1);
      // The reach is an absolute x, so the left edge is taken off to compare it with widths: a
      // reach of 300 with a left edge of 72 gives 228, wherever the first line starts.
      if (reach) narrowest_break = nan_min(narrowest_break, *reach - left);
    }
    const double upper = nan_max(narrowest_break - 0.01, widest);
    paragraph.width = nan_min(upper, nan_max(widest, column_[chain[1]]));
  }

  // The runs and styles are borrowed from the caller and must outlive this object.
  std::span<const TextRun> runs_;
  const StyleMap& styles_;
  std::vector<TextLine> lines_;
  // Lines that already belong to an accepted paragraph.
  std::vector<bool> used_;
  std::vector<bool> in_chain_;
  std::vector<std::size_t> by_baseline_;
  std::vector<double> column_;
  std::uint32_t page_;
};

}  // namespace

// Gives one style per run in the same order, so a CharEntry's run index serves for both lists. A
// font missing from the map becomes a default FontInfo.
StyleMap run_styles(std::span<const TextRun> runs, const FontMap& fonts) {
  StyleMap styles;
  styles.reserve(runs.size());
  std::map<std::string, std::shared_ptr<const FontInfo>> shared;
  for (const TextRun& run : runs) {
    // Runs with the same font name share one FontInfo instead of copying it for each run.
    auto& font = shared[run.font];
    if (!font) {
      const auto found = fonts.find(run.font);
      font = std::make_shared<const FontInfo>(found != fonts.end() ? found->second : FontInfo{});
    }
    // The style keeps a pointer to the run, so the runs must neither move nor be freed while the
    // styles are in use.
    styles.push_back(RunStyle{font, run.fill, run.render_mode, run.char_spacing, run.word_spacing, run.horizontal_scale,
                              &run, run_word_gap(run)});
  }
  return styles;
}

// There are three outcomes: an error when the text cannot be encoded, an empty optional when a
// stretch has no known width, and otherwise the pieces with their widths.
std::expected<std::optional<std::vector<EncodedPiece>>, EditTextError> paragraph_encode_text(const RunStyle& style,
                                                                                             std::size_t run_index,
                                                                                             std::string_view text) {
  const TextRun& run = *style.run;
  // A word as it stood in its run keeps the run's codes.
  auto stretches = codes_for_new_text(*style.font, text, style.word_gap, {run.text, run.codes});
  if (!stretches) return std::unexpected(std::move(stretches.error()));
  std::vector<EncodedPiece> pieces;
  for (NewTextCodes& codes : *stretches) {
    const auto w = new_text_width(*style.font, codes);
    if (!w) return std::optional<std::vector<EncodedPiece>>{};
    // The counts and the width must be taken before the codes are moved into the piece below.
    const CodeCounts counts = count_codes(*style.font, codes);
    // With matrix scale 1, 100 percent scaling, size 10, a glyph width of 2.5, one space with word
    // spacing 2 and five codes with character spacing 0.1, the width is 25 + 2 + 0.5 = 27.5.
    const double width = run.matrix[0] * (style.horizontal_scale / 100) *
                         (*w * run.size + static_cast<double>(counts.spaces) * style.word_spacing +
                          static_cast<double>(counts.codes) * style.char_spacing);
    pieces.push_back(
        EncodedPiece{std::move(codes.codes), run_index, std::move(codes.standard_face), width, std::move(codes.gaps)});
  }
  return pieces;
}

namespace {

// Maximal stretches of one run index, in order.
template <typename F>
bool for_each_stretch(std::span<const CharEntry> entries, F&& f) {
  // A run that returns later starts a new stretch: runs 3, 3, 5, 3 make three calls.
  std::size_t i = 0;
  while (i < entries.size()) {
    std::size_t end = i;
    std::string text;
    while (end < entries.size() && entries[end].run == entries[i].run) util::append_utf8(text, entries[end++].c);
    if (!f(entries[i].run, text)) return false;
    i = end;
  }
  return true;
}

}  // namespace

// The callback can only say stop, so the reason is kept in failure. A stretch without a known
// width is reported as run_moved, like a run index outside the styles.
std::expected<std::vector<EncodedPiece>, EditTextError> encode_pieces(std::span<const CharEntry> entries,
                                                                      const StyleMap& styles) {
  std::vector<EncodedPiece> pieces;
  std::optional<EditTextError> failure;
  for_each_stretch(entries, [&](std::size_t run, const std::string& text) {
    if (run >= styles.size()) {
      failure = EditTextError::run_moved();
      return false;
    }
    auto piece = paragraph_encode_text(styles[run], run, text);
    if (!piece) {
      failure = std::move(piece.error());
      return false;
    }
    if (!*piece) {
      failure = EditTextError::run_moved();
      return false;
    }
    for (EncodedPiece& one : **piece) pieces.push_back(std::move(one));
    return true;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return pieces;
}

// Encodes the text only to add up the widths. No entries measure 0 even without styles, while one
// stretch that fails makes the whole result empty.
std::optional<double> measure_pieces(const StyleMap& styles, std::span<const CharEntry> entries) {
  if (entries.empty()) return 0.0;
  if (styles.empty()) return std::nullopt;
  double total = 0;
  const bool measured = for_each_stretch(entries, [&](std::size_t run, const std::string& text) {
    if (run >= styles.size()) return false;
    auto piece = paragraph_encode_text(styles[run], run, text);
    if (!piece || !*piece) return false;
    for (const EncodedPiece& one : **piece) total += one.width;
    return true;
  });
  if (!measured) return std::nullopt;
  return total;
}

// Returns a view into the caller's entries, not a copy. Entries that are all white space give an
// empty view.
std::span<const CharEntry> trim_pieces(std::span<const CharEntry> entries) {
  std::size_t a = 0;
  std::size_t b = entries.size();
  while (a < b && is_white(entries[a].c)) ++a;
  while (b > a && is_white(entries[b - 1].c)) --b;
  return entries.subspan(a, b - a);
}

// The styles must come from run_styles over these same runs, since both are read by the same
// index.
std::vector<Paragraph> detect_in_runs(std::span<const TextRun> runs, const StyleMap& styles, std::uint32_t page_index) {
  return Chainer(runs, styles, build_lines(runs), page_index).run();
}

std::expected<std::vector<Paragraph>, EditTextError> detect_paragraphs(const doc::DocModel& model,
                                                                       std::uint32_t page_index) {
  auto runs = extract_text_runs(model, page_index);
  if (!runs) return std::unexpected(std::move(runs.error()));
  // The styles point into runs, which therefore has to stay in place until detection is done.
  const StyleMap styles = run_styles(*runs, page_font_map(model, page_index));
  return detect_in_runs(*runs, styles, page_index);
}

// Narrows the measures to float for callers, while rewrite_paragraph works from the Paragraph
// itself and its doubles.
ParagraphInfo paragraph_info(const Paragraph& paragraph, std::size_t index) {
  ParagraphInfo info;
  info.index = index;
  info.text = paragraph.text;
  info.pieces = paragraph.pieces;
  info.run_indices.assign(paragraph.run_indices.begin(), paragraph.run_indices.end());
  const auto& b = paragraph.bbox;
  info.rect = util::Rect{static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]),
                         static_cast<float>(b[3])};
  info.left = static_cast<float>(paragraph.left);
  info.first_left = static_cast<float>(paragraph.first_left);
  info.first_baseline = static_cast<float>(paragraph.first_baseline);
  info.leading = static_cast<float>(paragraph.leading);
  info.width = static_cast<float>(paragraph.width);
  info.line_count = paragraph.line_count;
  info.font_size = static_cast<float>(paragraph.font_size);
  return info;
}

}  // namespace vellum::textedit
