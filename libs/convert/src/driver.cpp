// The driver of the layout analysis: its stages in order, the document statistics they share,
// and the assembly of the result.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "layout_stages.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/order.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

// Visits the lines that no table has taken, in page order. `flags` must have one entry for each
// line of each page, in the order the lines have now.
template <class Visit>
void for_each_body_line(const std::vector<PageLines>& pages, const std::vector<std::vector<bool>>& flags, Visit visit) {
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (std::size_t l = 0; l < pages[p].lines.size(); ++l)
      if (!flags[p][l]) visit(p, pages[p].lines[l]);
}

// The bucket with most votes, ties to the smaller.
std::optional<std::int64_t> mode_of(const std::map<std::int64_t, std::uint64_t>& votes) {
  std::optional<std::int64_t> best;
  std::uint64_t most = 0;
  // The map runs from small to large and a count has to be strictly greater to win, which settles
  // ties; an empty map gives nullopt.
  for (const auto& [bucket, count] : votes)
    if (count > most) {
      most = count;
      best = bucket;
    }
  return best;
}

// Buckets count half points, so 21 stands for 10.5.
float half(std::int64_t bucket) { return static_cast<float>(static_cast<double>(bucket) / 2.0); }

// Needs two passes, because the line pitch is measured between lines of body size and that size is
// known after the first. Statistics without votes keep the defaults of LayoutStats.
LayoutStats statistics(const std::vector<PageLines>& pages, const std::vector<std::vector<bool>>& flags) {
  LayoutStats stats;
  std::map<std::int64_t, std::uint64_t> sizes, edges;
  float right = -std::numeric_limits<float>::infinity();
  bool any_long = false;
  for_each_body_line(pages, flags, [&](std::size_t, const TextLine& line) {
    std::size_t chars = 0;
    for (const auto& piece : line.pieces) {
      chars += piece.chars.size();
      // Each character votes, not each line, so long body text outweighs short headings. Spaces
      // are left out.
      for (const auto& c : piece.chars)
        if (c.ch != U' ') ++sizes[half_points(c.size)];
    }
    // Edges are rounded to whole points and doubled to suit half(): 72.3 becomes 72, then bucket
    // 144, then 72 again.
    ++edges[2 * util::saturating_round(line_x0(line))];
    // Short lines say little about where the text block ends, so the right edge comes from lines
    // of more than 20 characters; without one it is set 400 points from the left edge.
    if (chars > 20) {
      any_long = true;
      right = std::max(right, line_x1(line));
    }
  });
  if (auto bucket = mode_of(sizes)) stats.body_size = half(*bucket);
  if (auto bucket = mode_of(edges)) stats.left_edge = half(*bucket);
  stats.text_right = any_long && right > stats.left_edge ? right : stats.left_edge + 400;

  std::map<std::int64_t, std::uint64_t> pitches;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // Starts afresh on each page, so no distance is taken across a page boundary.
    const TextLine* previous = nullptr;
    for (std::size_t l = 0; l < pages[p].lines.size(); ++l) {
      if (flags[p][l]) continue;
      const TextLine& line = pages[p].lines[l];
      if (previous) {
        const float sa = dominant_size(previous->pieces), sb = dominant_size(line.pieces);
        const float d = line.baseline - previous->baseline;
        // The distance is negative where the order jumps from the foot of one column to the head
        // of the next, and such pairs are dropped. At 10 points, gaps of 30 or more are dropped
        // too.
        if (std::fabs(sa - stats.body_size) <= 0.5f && std::fabs(sb - stats.body_size) <= 0.5f && 0 < d && d < 3 * sa)
          ++pitches[half_points(d)];
      }
      previous = &line;
    }
  }
  if (auto bucket = mode_of(pitches)) stats.line_pitch = half(*bucket);
  return stats;
}

// The pointers lead into page.lines and hold as long as that vector is not changed.
std::vector<const TextLine*> body_lines_of(const PageLines& page, const std::vector<bool>& flags) {
  std::vector<const TextLine*> lines;
  for (std::size_t l = 0; l < page.lines.size(); ++l)
    if (!flags[l]) lines.push_back(&page.lines[l]);
  return lines;
}

HeadingSizes heading_sizes_of(const std::vector<PageLines>& pages, const std::vector<std::vector<bool>>& flags,
                              const LayoutStats& stats) {
  HeadingSizes sizes;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto lines = body_lines_of(pages[p], flags[p]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const HeadingTest test = heading_kind(lines, i, stats);
      if (test.kind == HeadingKind::Bold) sizes.bold_headings = true;
      if (test.kind != HeadingKind::Size) continue;
      // Sizes within 0.6 points of a listed one count as the same level: after 16, a heading of
      // 16.4 adds nothing.
      const bool listed = std::any_of(sizes.sizes.begin(), sizes.sizes.end(),
                                      [&](float s) { return std::fabs(s - test.size) <= 0.6f; });
      if (!listed) sizes.sizes.push_back(test.size);
    }
  }
  // The swapped arguments sort the largest first, so the index of a size is its heading level less
  // one.
  std::sort(sizes.sizes.begin(), sizes.sizes.end(), [](float a, float b) { return util::total_order_less(b, a); });
  // Five leaves a place for the body size that analyze_framed may append, which keeps the list
  // within the six heading styles of the DOCX writer.
  if (sizes.sizes.size() > 5) sizes.sizes.resize(5);
  return sizes;
}

// Families are weighed by the number of characters set in them. A piece whose font index lies
// outside its page's list is skipped.
std::optional<std::string> family_of(const std::vector<PageLines>& pages, const std::vector<std::vector<bool>>& flags,
                                     const std::vector<FramedPage>& framed) {
  std::map<std::string, std::uint64_t> counts;
  for_each_body_line(pages, flags, [&](std::size_t p, const TextLine& line) {
    for (const auto& piece : line.pieces)
      if (piece.font < framed[p].fonts.size())
        counts[font_family_of_name(framed[p].fonts[piece.font])] += piece.chars.size();
  });
  return dominant_family({counts.begin(), counts.end()});
}

// Keeps margins between 18 and 144 points. The order of the arguments matters: std::max(18, NaN)
// returns 18, so a NaN margin becomes the least one.
float clamp_margin(float v) { return std::min(144.0f, std::max(18.0f, v)); }

// The last character of a paragraph's text that is not white space; 0 when none.
char32_t last_character(const ParagraphBlock& block) {
  // Runs are searched from the back, but a run's UTF-8 text is decoded from the front, keeping the
  // latest character that is not blank. A run of blanks alone passes the search on to the one
  // before it.
  for (auto run = block.runs.rbegin(); run != block.runs.rend(); ++run) {
    if (run->kind != InlineRun::Kind::Text) continue;
    char32_t last = 0;
    for (std::size_t pos = 0; pos < run->text.size();) {
      const char32_t c = util::next_code_point(run->text, pos);
      if (!util::is_white_space(c)) last = c;
    }
    if (last != 0) return last;
  }
  return 0;
}

// A page's first paragraph goes on with the last one of the page before when that one stops
// inside a sentence (on a letter, a digit, a comma or a hyphen) and this one starts without a
// first-line indent, at the same left indent and size.
void mark_paragraphs_running_on(std::vector<LayoutPage>& pages) {
  for (std::size_t p = 1; p < pages.size(); ++p) {
    // An empty page on either side ends the comparison, so a paragraph does not run on across a
    // blank page.
    if (pages[p - 1].blocks.empty() || pages[p].blocks.empty()) continue;
    const auto* before = std::get_if<ParagraphBlock>(&pages[p - 1].blocks.back());
    auto* first = std::get_if<ParagraphBlock>(&pages[p].blocks.front());
    if (!before || !first) continue;
    if (first->first_indent > 0.5f || std::fabs(first->left_indent - before->left_indent) > 3 ||
        std::fabs(first->size - before->size) > 0.5f)
      continue;
    const char32_t c = last_character(*before);
    // A full stop, for instance, leaves runs_on false. When it is true, Writer::page omits the
    // page break. U+00AD is the soft hyphen and U+2010 the typographic one.
    first->runs_on = c != 0 && (util::is_alphabetic(c) || (c >= U'0' && c <= U'9') || c == U',' || c == U'-' ||
                                c == U'\u00AD' || c == U'\u2010');
  }
}

}  // namespace

// Runs the stages in an order they depend on: running text is lifted out, the remaining lines are
// put in column order, tables claim theirs, and the statistics of what is left guide the splitting
// into blocks. The vectors run parallel by page index.
DocumentLayout analyze_framed(std::vector<FramedPage> framed) {
  std::vector<PageLines> pages;
  std::vector<PageRules> rules;
  for (const auto& page : framed) {
    rules.push_back(page_rules(page));
    pages.push_back(page_lines(page, rules.back()));
  }
  std::vector<MarkedPiece> marked;
  // Running text shows itself by repeating, so a single page has none to detect.
  if (pages.size() >= 2) marked = detect_running_pieces(pages);
  // The header and footer are built while their pieces are still in the pages;
  // remove_running_pieces then takes those out so that they do not appear in the body or sway the
  // statistics.
  const RunningText header = build_running_lines(pages, marked, Zone::Top);
  const RunningText footer = build_running_lines(pages, marked, Zone::Bottom);
  remove_running_pieces(pages, marked);
  // Has to come before the table detection, because the flags refer to lines by their position.
  for (auto& page : pages) page.lines = two_column_order(std::move(page.lines), &page.column_runs);

  std::vector<std::vector<LayoutTable>> tables;
  std::vector<std::vector<bool>> flags;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    tables.push_back(detect_tables(pages[p].lines, rules[p]));
    flags.push_back(table_line_flags(pages[p].lines.size(), tables.back()));
  }
  const LayoutStats stats = statistics(pages, flags);
  const LongLineIndex longs(long_lines(pages, flags));
  const HeadingSizes sizes = heading_sizes_of(pages, flags, stats);

  DocumentLayout layout;
  layout.font_family = family_of(pages, flags, framed);
  layout.body_size = stats.body_size;
  layout.heading_sizes = sizes.sizes;
  // Bold headings at body size become the lowest level, after the larger sizes.
  if (sizes.bold_headings) layout.heading_sizes.push_back(stats.body_size);

  // The page's margins above and below its text: the least room any line leaves.
  float smallest_top = std::numeric_limits<float>::infinity();
  float smallest_below = std::numeric_limits<float>::infinity();
  bool any_line = false;
  // Table lines count here too, as they also have to fit between the margins.
  for (const auto& page : pages)
    for (const auto& line : page.lines) {
      any_line = true;
      smallest_top = std::min(smallest_top, line.top);
      smallest_below = std::min(smallest_below, page.height - line.bottom);
    }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    BlockInputs in{&pages[p], &tables[p], &flags[p], &framed[p].pictures, p};
    layout.pages.push_back(page_blocks(in, stats, sizes, longs));
  }
  // Compares neighbouring pages, so it waits until the blocks of every page exist.
  mark_paragraphs_running_on(layout.pages);
  // Zero means that no pitch was found, and the DOCX writer then keeps its ordinary line spacing.
  layout.line_pitch = stats.line_pitch.value_or(0.0f);

  const float first_width = pages.empty() ? 612.0f : pages.front().width;
  const float first_height = pages.empty() ? 792.0f : pages.front().height;
  layout.margin_left = clamp_margin(stats.left_edge);
  // Text ending at 540 on a page 612 wide leaves a right margin of 72.
  layout.margin_right = clamp_margin(first_width - stats.text_right);
  // Four points are taken off so that the outermost line does not sit right at the margin; a
  // document without lines gets 68.
  layout.margin_top = clamp_margin(any_line ? smallest_top - 4 : 68.0f);
  layout.margin_bottom = clamp_margin(any_line ? smallest_below - 4 : 68.0f);
  layout.header = header.lines;
  layout.footer = footer.lines;
  // Distances are measured from the paper's edge and kept to at least 9 points; without a header
  // or footer they are 36, half an inch.
  layout.header_distance = header.present ? std::max(header.top, 9.0f) : 36.0f;
  layout.footer_distance = footer.present ? std::max(first_height - footer.bottom, 9.0f) : 36.0f;
  return layout;
}

// Brings each page into its reading frame first, so the stages work on upright coordinates.
DocumentLayout analyze_layout(const std::vector<PageLayout>& pages) {
  std::vector<FramedPage> framed;
  framed.reserve(pages.size());
  for (const auto& page : pages) framed.push_back(frame_page(page, reading_frame(page)));
  return analyze_framed(std::move(framed));
}

}  // namespace vellum::convert
