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

// Each line casts one vote, whatever its length, for its main size in half-point steps. The map
// runs from small to large and only a higher count replaces the leader, so a tie goes to the
// smaller size. Lines of 10, 10 and 12 points give 10. There must be at least one line, as the
// first bucket is read unchecked.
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

// Estimates where text starting at this left edge wraps: the furthest right end among long lines
// with a similar start, first on the same page, then on any page, then the given text edge. A
// lookup that finds nothing yields minus infinity, which fails the test against left and moves on
// to the next source.
float wrap_margin(float left, std::size_t page_index, const LongLineIndex& long_lines, float text_right) {
  const float same_page = long_lines.widest_on_page(left, page_index);
  if (same_page > left) return same_page;
  const float any_page = long_lines.widest_anywhere(left);
  if (any_page > left) return any_page;
  return text_right;
}

float first_word_width(const TextLine& line) {
  if (line.pieces.empty()) return 0;
  const auto& chars = line.pieces.front().chars;
  std::size_t k = 0;
  while (k < chars.size() && chars[k].ch != U' ') ++k;
  // Covers a piece with no characters as well as one that starts with a space, so the reads of
  // front() below are valid.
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
  // ASCII letters are settled by the range test, and other code points below 0xAA count as not
  // lowercase without a lookup.
  return (c >= U'a' && c <= U'z') || (c >= 0xAA && util::is_lowercase(c));
}

void drop_last_code_point(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    // UTF-8 continuation bytes have the form 10xxxxxx, so bytes are removed until one that isn't
    // of that form has gone too. For a two-byte letter that takes two rounds, for a hyphen one.
    if ((byte & 0xC0) != 0x80) break;
  }
}

void add_joint(const TextLine& a, const TextLine& b, float margin, std::vector<InlineRun>& runs) {
  const float size_a = dominant_size(a.pieces);
  // Asks whether the next line's first word would still have fitted on this line after a space of
  // 0.28 of the text size. If not, the line was wrapped. With a margin of 500, a line ending at
  // 470 in size 10 and a word 30 wide, 502.8 exceeds 499 and the text reads on; a word 20 wide
  // gives 492.8 and the break is kept.
  if (line_x1(a) + 0.28f * size_a + first_word_width(b) > margin - 1) {
    const std::string text_a = line_text(a);
    // A hyphen before a lowercase start is taken as a divided word: "exam-" and "ple" become
    // "example", with no space between them.
    if (!text_a.empty() && text_a.back() == '-' && begins_lowercase(line_text(b))) {
      if (!runs.empty() && runs.back().kind == InlineRun::Kind::Text && !runs.back().text.empty())
        drop_last_code_point(runs.back().text);
      return;
    }
    if (!runs.empty() && runs.back().kind == InlineRun::Kind::Text) {
      // The space takes the size and style of the run before it, so bold text that wraps isn't
      // interrupted by a plain gap.
      runs.push_back(InlineRun::text_run(" ", runs.back().size, runs.back().bold, runs.back().italic));
    } else {
      runs.push_back(InlineRun::text_run(" ", size_a, false, false));
    }
    return;
  }
  runs.push_back(InlineRun::line_break());
}

}  // namespace

// Collects the lines that can tell where text wraps: those not flagged and with more than 20
// characters over all their pieces. The flags are indexed without a check, so they need an entry
// for each line of each page.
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

LongLineIndex::Sorted LongLineIndex::sorted(std::vector<std::pair<std::pair<std::size_t, float>, float>> lines) {
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Sorted out;
  const std::size_t n = lines.size();
  out.keys.reserve(n);
  // The tree is stored flat: the n leaves sit at n to 2n-1 in key order, and node i holds the
  // larger of nodes 2i and 2i+1. Slot 0 stays unused, and n need not be a power of two.
  out.tree.assign(2 * n, -std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < n; ++i) {
    out.keys.push_back(lines[i].first);
    out.tree[n + i] = lines[i].second;
  }
  for (std::size_t i = n; i-- > 1;) out.tree[i] = std::max(out.tree[2 * i], out.tree[2 * i + 1]);
  return out;
}

// The largest x1 of the keys from `from` to `to`, both included.
float LongLineIndex::Sorted::widest(std::pair<std::size_t, float> from, std::pair<std::size_t, float> to) const {
  std::size_t lo = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), from) - keys.begin());
  std::size_t hi = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), to) - keys.begin());
  float widest = -std::numeric_limits<float>::infinity();
  const std::size_t n = keys.size();
  // Climbs from the leaves with lo included and hi excluded. An odd lo, or the node before an odd
  // hi, has a parent reaching outside the range, so it is counted on its own. With four keys and
  // positions 1 to 2, lo is 5 and hi is 7: nodes 5 and 6 are taken and the loop ends. An empty
  // range leaves minus infinity.
  for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
    if (lo % 2 == 1) widest = std::max(widest, tree[lo++]);
    if (hi % 2 == 1) widest = std::max(widest, tree[--hi]);
  }
  return widest;
}

LongLineIndex::LongLineIndex(std::span<const LongLine> lines) {
  std::vector<std::pair<std::pair<std::size_t, float>, float>> by_page, anywhere;
  for (const LongLine& line : lines) {
    if (!std::isfinite(line.x0)) continue;  // never within 2 points of anything
    // A NaN would make std::max depend on the order of its arguments; minus infinity simply never
    // wins.
    const float x1 = std::isnan(line.x1) ? -std::numeric_limits<float>::infinity() : line.x1;
    by_page.push_back({{line.page, line.x0}, x1});
    // Page 0 stands in for every page here, so the same sorted structure and search also serve the
    // lookup across pages.
    anywhere.push_back({{0, line.x0}, x1});
  }
  by_page_ = sorted(std::move(by_page));
  anywhere_ = sorted(std::move(anywhere));
}

float LongLineIndex::widest_on_page(float left, std::size_t page) const {
  if (!std::isfinite(left)) return -std::numeric_limits<float>::infinity();
  // Keys compare by page first, so these bounds can't reach lines of a neighbouring page.
  return by_page_.widest({page, left - 2}, {page, left + 2});
}

float LongLineIndex::widest_anywhere(float left) const {
  if (!std::isfinite(left)) return -std::numeric_limits<float>::infinity();
  return anywhere_.widest({0, left - 2}, {0, left + 2});
}

// Appends one paragraph block built from the lines, or nothing when there are none. The key is
// passed on unchanged with the block.
void assemble_paragraph(std::span<const TextLine* const> lines, std::size_t page_index, float key,
                        const LayoutStats& stats, const LongLineIndex& long_lines, std::vector<KeyedBlock>& out) {
  if (lines.empty()) return;
  ParagraphBlock block;
  block.size = paragraph_size(lines);
  float left = std::numeric_limits<float>::max();
  for (const TextLine* line : lines) left = std::min(left, line_x0(*line));
  const ColumnBand band = text_band(*lines.front(), stats);
  const float margin = wrap_margin(left, page_index, long_lines, band.right);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The joint must be added after the previous line's runs and before this line's, because
    // add_joint may cut the hyphen from the last run present.
    if (i != 0) add_joint(*lines[i - 1], *lines[i], margin, block.runs);
    const auto& pieces = lines[i]->pieces;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      if (p != 0) block.runs.push_back(InlineRun::tab());
      auto runs = piece_runs(pieces[p]);
      block.runs.insert(block.runs.end(), runs.begin(), runs.end());
    }
  }
  block.runs = merge_runs(block.runs);
  block.align = paragraph_alignment(lines, band.left, band.right, block.size);
  if (block.align != TextAlign::Center && block.align != TextAlign::Right) {
    const float s = block.size;
    // Offsets of up to half the text size are ignored as noise. At size 10 with the band starting
    // at 72, a left edge of 90 gives an indent of 18, while 76 gives none.
    if (left - band.left > 0.5f * s) block.left_indent = left - band.left;
    if (lines.size() >= 2) {
      float rest = std::numeric_limits<float>::max();
      for (std::size_t i = 1; i < lines.size(); ++i) rest = std::min(rest, line_x0(*lines[i]));
      // Measured against the leftmost of the later lines, so a first line at 92 over others at 72
      // gives 20. A first line that starts further left gives a negative value and sets nothing.
      const float indent = line_x0(*lines.front()) - rest;
      if (indent > 0.5f * s) block.first_indent = indent;
    }
  }
  out.push_back(KeyedBlock{key, std::move(block)});
}

}  // namespace vellum::convert
