// Line building: glyphs into pieces in drawing order, pieces cut where a table's vertical rule
// passes, pieces into lines top to bottom.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>

#include "layout_stages.hpp"
#include "vellum/pagetext/text.hpp"
#include "vellum/util/order.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

enum class GlyphClass { LineEnd, Gap, Rotated, Upright };

bool is_gap_mark(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // line ends are tested first
  switch (c) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case 0xFFFE: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

GlyphClass classify(const pagetext::LayoutGlyph& glyph) {
  if (glyph.ch == 0x0A || glyph.ch == 0x0D) return GlyphClass::LineEnd;
  if (is_gap_mark(glyph.ch)) return GlyphClass::Gap;
  float a = std::fmod(glyph.angle, 360.0f);
  if (a < 0) a += 360.0f;
  return std::min(a, 360.0f - a) > 10.0f ? GlyphClass::Rotated : GlyphClass::Upright;
}

float round_half(float size) { return static_cast<float>(static_cast<double>(half_points(size)) / 2.0); }

struct OpenPiece {
  std::optional<TextPiece> piece;
  bool pending_space = false;
  bool generated_space = false;  // the engine put a space here, the file none
  float last_top = 0;            // the box of the last glyph taken
  float last_bottom = 0;
};

void close(OpenPiece& open, std::vector<TextPiece>& out) {
  if (open.piece) out.push_back(std::move(*open.piece));
  open.piece.reset();
  open.pending_space = false;
  open.generated_space = false;
}

// The glyph's character goes on the end of the open piece, whose box widens to it; the glyph
// (box left, right, top, bottom) is the last one taken.
void take_upright_glyph(OpenPiece& open, const LayoutChar& c, float left, float right, float top, float bottom) {
  TextPiece& piece = *open.piece;
  piece.x1 = std::max(piece.x1, right);
  piece.x0 = std::min(piece.x0, left);
  piece.chars.push_back(c);
  open.pending_space = false;
  open.generated_space = false;
  open.last_top = top;
  open.last_bottom = bottom;
}

bool is_cjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// An upright piece goes with the horizontal ones, a vertical run (read down the page, its
// baseline where a rotated piece has it) with the pieces that are lines of their own.
void close_upright(OpenPiece& open, PageTextPieces& out) {
  if (open.piece && open.piece->vertical) {
    open.piece->baseline = open.piece->top + open.piece->size;
    close(open, out.vertical);
    return;
  }
  close(open, out.upright);
}

// Whether an upright glyph (box left, right, top, bottom; size s) goes on down the open piece:
// the piece is one glyph or already a vertical run, the glyph stands right under the last one,
// centred on it, in about its size.
bool continues_down(const OpenPiece& open, char32_t ch, float left, float right, float top, float s) {
  const TextPiece& piece = *open.piece;
  if (!(piece.vertical || piece.chars.size() == 1) || piece.chars.empty()) return false;
  const float v = std::max(s, piece.size);
  if (!(std::min(s, piece.size) >= 0.7f * v)) return false;
  const LayoutChar& last = piece.chars.back();
  const float step = top - open.last_bottom;
  // Glyphs set in vertical lines are full-width ones: CJK characters, or boxes about as wide as
  // their size (a letter of a horizontal line has a narrower box, and the page ends its line).
  const auto full_width = [&](char32_t ch, float x0, float x1) { return is_cjk(ch) || x1 - x0 >= 0.7f * v; };
  return std::fabs((left + right) / 2 - (last.x0 + last.x1) / 2) <= 0.3f * v && step >= -0.3f * v && step <= 0.4f * v &&
         full_width(last.ch, last.x0, last.x1) && full_width(ch, left, right);
}

// The word space between two characters, standing at x (where the first one ends).
LayoutChar space_between(const LayoutChar& last, const LayoutChar& next, float x) {
  return LayoutChar{U' ',
                    std::min(last.size, next.size),
                    last.bold && next.bold,
                    last.italic && next.italic,
                    x,
                    x,
                    last.along1,
                    last.along1,
                    last.order};
}

// The inserted word gap between the piece's last character and the next one.
void add_gap(TextPiece& piece, const LayoutChar& next) {
  piece.chars.push_back(space_between(piece.chars.back(), next, piece.x1));
}

bool ends_in_space(const TextPiece& piece) { return !piece.chars.empty() && piece.chars.back().ch == U' '; }

bool same_text(const TextPiece& a, const TextPiece& b) {
  if (a.chars.size() != b.chars.size()) return false;
  for (std::size_t i = 0; i < a.chars.size(); ++i)
    if (a.chars[i].ch != b.chars[i].ch) return false;
  return true;
}

bool rule_between(std::span<const VerticalRule> rules, float left, float right, float middle) {
  return std::any_of(rules.begin(), rules.end(), [&](const VerticalRule& rule) {
    return left - 0.5f <= rule.x && rule.x <= right + 0.5f && rule.top <= middle && middle <= rule.bottom;
  });
}

bool by_baseline(const TextLine& a, const TextLine& b) { return util::total_order_less(a.baseline, b.baseline); }

}  // namespace

bool is_text_glyph(const pagetext::LayoutGlyph& glyph) {
  const GlyphClass kind = classify(glyph);
  return kind == GlyphClass::Rotated || kind == GlyphClass::Upright;
}

PageTextPieces build_page_pieces(const FramedPage& page) {
  PageTextPieces out;
  OpenPiece upright, rotated;
  const float height = page.height;
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const auto& glyph = page.glyphs[i];
    const GlyphClass kind = classify(glyph);
    if (kind == GlyphClass::LineEnd) {
      close_upright(upright, out);
      close(rotated, out.rotated);
      continue;
    }
    if (kind == GlyphClass::Gap) {
      if (upright.piece) (glyph.generated ? upright.generated_space : upright.pending_space) = true;
      if (rotated.piece) rotated.pending_space = true;
      continue;
    }
    const auto order = static_cast<std::uint32_t>(std::min<std::size_t>(i, UINT32_MAX));
    const float left = std::min(glyph.rect[0], glyph.rect[2]);
    const float right = std::max(glyph.rect[0], glyph.rect[2]);
    const float top = height - std::max(glyph.rect[1], glyph.rect[3]);
    const float bottom = height - std::min(glyph.rect[1], glyph.rect[3]);
    if (kind == GlyphClass::Rotated) {
      const float v = glyph.font_size > 1.0f ? glyph.font_size : 1.0f;
      // Angles turn clockwise on the page as shown, whose y runs down.
      const float turn = glyph.angle * std::numbers::pi_v<float> / 180.0f;
      const float dx = std::cos(turn), dy = std::sin(turn);
      const float corners[] = {left * dx + top * dy, right * dx + top * dy, left * dx + bottom * dy,
                               right * dx + bottom * dy};
      const LayoutChar c{glyph.ch,
                         round_half(v),
                         glyph.bold,
                         glyph.italic,
                         left,
                         right,
                         *std::min_element(std::begin(corners), std::end(corners)),
                         *std::max_element(std::begin(corners), std::end(corners)),
                         order};
      if (!rotated.piece) {
        rotated.piece = TextPiece{{c}, left, right, top, bottom, top + v, v, glyph.font_index};
      } else {
        TextPiece& piece = *rotated.piece;
        piece.top = std::min(piece.top, top);
        piece.bottom = std::max(piece.bottom, bottom);
        if (rotated.pending_space && !ends_in_space(piece)) add_gap(piece, c);
        piece.x1 = std::max(piece.x1, right);
        piece.x0 = std::min(piece.x0, left);
        piece.chars.push_back(c);
        piece.baseline = piece.top + piece.size;
      }
      rotated.pending_space = false;
      continue;
    }
    const float s = glyph.font_size > 0.5f ? glyph.font_size : std::max(std::fabs(top - bottom), 1.0f);
    LayoutChar c{glyph.ch, round_half(s), glyph.bold, glyph.italic, left, right, 0, 0, order};
    const float baseline = height - glyph.origin[1];
    if (upright.piece) {
      TextPiece& piece = *upright.piece;
      const float v = std::max(s, piece.size);
      const float gap = left - piece.x1;
      const bool on_baseline = std::fabs(baseline - piece.baseline) <= 0.35f * v;
      // A mark or jamo drawn over the character it belongs to (a vowel sign, a syllable's
      // final consonant) stays with it however far back it is drawn.
      const bool combines = on_baseline && util::is_combining_mark(glyph.ch) && !piece.chars.empty() &&
                            left < piece.chars.back().x1 + 0.2f * v && right > piece.chars.back().x0 - 0.2f * v;
      if (!piece.vertical && ((gap <= 1.2f * v && on_baseline && gap > -0.5f * v) || combines)) {
        // A mark or jamo is written in the style of the letter it goes with.
        if (util::is_combining_mark(c.ch) && !piece.chars.empty() && !is_space(piece.chars.back().ch)) {
          c.bold = piece.chars.back().bold;
          c.italic = piece.chars.back().italic;
        }
        piece.top = std::min(piece.top, top);
        piece.bottom = std::max(piece.bottom, bottom);
        if (gap > 0.2f * v && !combines) upright.pending_space = true;
        // A space the engine put between letters the file spaces out evenly is none: it is
        // a space when its gap is wider than the one before it.
        if (upright.generated_space && !upright.pending_space) {
          const auto& chars = piece.chars;
          const float before = chars.size() >= 2 && !is_space(chars.back().ch) && !is_space(chars[chars.size() - 2].ch)
                                   ? chars.back().x0 - chars[chars.size() - 2].x1
                                   : 0.0f;
          if (!(before > 0 && gap <= before + 0.05f * v)) upright.pending_space = true;
        }
        piece.size = v;
        if (upright.pending_space && !piece.chars.empty() && !ends_in_space(piece)) add_gap(piece, c);
        take_upright_glyph(upright, c, left, right, top, bottom);
        continue;
      }
      if (continues_down(upright, glyph.ch, left, right, top, s)) {
        if (!piece.vertical) {
          piece.vertical = true;
          piece.chars.front().along0 = upright.last_top;
          piece.chars.front().along1 = upright.last_bottom;
        }
        c.along0 = top;
        c.along1 = bottom;
        if ((upright.pending_space || upright.generated_space) && !ends_in_space(piece)) add_gap(piece, c);
        piece.top = std::min(piece.top, top);
        piece.bottom = std::max(piece.bottom, bottom);
        piece.size = v;
        take_upright_glyph(upright, c, left, right, top, bottom);
        continue;
      }
      close_upright(upright, out);
    }
    upright.piece = TextPiece{{c}, left, right, top, bottom, baseline, s, glyph.font_index};
    upright.pending_space = false;
    upright.generated_space = false;
    upright.last_top = top;
    upright.last_bottom = bottom;
  }
  close_upright(upright, out);
  close(rotated, out.rotated);
  return out;
}

std::vector<TextPiece> split_pieces_at_rules(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules) {
  if (rules.empty()) return pieces;
  std::vector<TextPiece> out;
  for (auto& piece : pieces) {
    const float middle = (piece.top + piece.bottom) / 2;
    std::vector<std::vector<LayoutChar>> parts(1);
    const LayoutChar* previous = nullptr;  // the last non-space character
    for (const auto& c : piece.chars) {
      if (c.ch != U' ' && previous != nullptr && rule_between(rules, previous->x1, c.x0, middle)) parts.emplace_back();
      parts.back().push_back(c);
      if (c.ch != U' ') previous = &c;
    }
    if (parts.size() == 1) {
      out.push_back(std::move(piece));
      continue;
    }
    for (auto& part : parts) {
      auto first = std::find_if(part.begin(), part.end(), [](const LayoutChar& c) { return c.ch != U' '; });
      if (first == part.end()) continue;
      auto last = std::find_if(part.rbegin(), part.rend(), [](const LayoutChar& c) { return c.ch != U' '; }).base();
      TextPiece cut = piece;
      cut.chars.assign(first, last);
      cut.x0 = cut.chars.front().x0;
      cut.x1 = cut.chars.back().x1;
      out.push_back(std::move(cut));
    }
  }
  return out;
}

void attach_scripts(std::vector<TextPiece>& pieces) {
  const std::size_t n = pieces.size();
  if (n < 2) return;
  std::vector<std::size_t> by_baseline(n);
  for (std::size_t i = 0; i < n; ++i) by_baseline[i] = i;
  std::stable_sort(by_baseline.begin(), by_baseline.end(), [&](std::size_t a, std::size_t b) {
    return util::total_order_less(pieces[a].baseline, pieces[b].baseline);
  });
  const auto first_at = [&](float baseline) {
    return std::partition_point(by_baseline.begin(), by_baseline.end(),
                                [&](std::size_t k) { return util::total_order_less(pieces[k].baseline, baseline); });
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> host(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    const TextPiece& p = pieces[i];
    const auto marks = std::count_if(p.chars.begin(), p.chars.end(), [](const LayoutChar& c) { return c.ch != U' '; });
    if (marks == 0 || static_cast<std::size_t>(marks) > kScriptChars || !(p.size > 0)) continue;
    // A host is at most 2.5 times the size, so its baseline lies within these bounds.
    auto from = first_at(p.baseline - 0.875f * p.size);
    std::size_t looked = 0;
    float best_distance = 0, best_size = 0;
    for (auto it = from; it != by_baseline.end() && looked < kScriptCandidates; ++it, ++looked) {
      const TextPiece& q = pieces[*it];
      if (!(q.baseline <= p.baseline + 1.5f * p.size)) break;
      if (*it == i || !(p.size <= 0.85f * q.size && p.size >= 0.4f * q.size)) continue;
      const float d = p.baseline - q.baseline;
      if (!(d >= -0.6f * q.size && d <= 0.35f * q.size) || std::fabs(d) <= 0.4f * std::max(p.size, 1.0f)) continue;
      if (!(p.x0 <= q.x1 + 0.6f * q.size && p.x1 >= q.x0 - 0.6f * q.size)) continue;
      if (!(p.top >= q.top - 0.3f * q.size && p.bottom <= q.bottom + 0.3f * q.size)) continue;
      const float distance = std::max({0.0f, p.x0 - q.x1, q.x0 - p.x1});
      if (host[i] == kNone || distance < best_distance || (distance == best_distance && q.size > best_size)) {
        host[i] = *it;
        best_distance = distance;
        best_size = q.size;
      }
    }
  }
  // A host is always larger than what it hosts, so following hosts ends.
  std::vector<float> baselines(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t root = i;
    while (host[root] != kNone) root = host[root];
    baselines[i] = pieces[root].baseline;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (host[i] == kNone) continue;
    pieces[i].baseline = baselines[i];
    pieces[i].script = true;
  }
}

std::vector<TextLine> build_page_lines(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules) {
  attach_scripts(pieces);
  std::stable_sort(pieces.begin(), pieces.end(), [](const TextPiece& a, const TextPiece& b) {
    if (util::total_order_key(a.baseline) != util::total_order_key(b.baseline))
      return util::total_order_less(a.baseline, b.baseline);
    return util::total_order_less(a.x0, b.x0);
  });
  std::vector<std::vector<TextPiece>> groups;
  for (auto& piece : pieces) {
    if (!groups.empty()) {
      const TextPiece& first = groups.back().front();
      if (std::fabs(piece.baseline - first.baseline) <= 0.4f * std::max(std::min(piece.size, first.size), 1.0f)) {
        groups.back().push_back(std::move(piece));
        continue;
      }
    }
    groups.emplace_back().push_back(std::move(piece));
  }
  std::vector<TextLine> lines;
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(),
                     [](const TextPiece& a, const TextPiece& b) { return util::total_order_less(a.x0, b.x0); });
    std::vector<TextPiece> output;
    for (auto& w : group) {
      if (output.empty()) {
        output.push_back(std::move(w));
        continue;
      }
      TextPiece& p = output.back();
      if (std::fabs(w.x0 - p.x0) < 1 && same_text(w, p)) continue;
      const float gap = w.x0 - p.x1;
      const float s = std::max(p.size, w.size);
      if (gap <= 1.2f * s && !rule_between(rules, p.x1, w.x0, (w.top + w.bottom) / 2)) {
        p.top = std::min(p.top, w.top);
        p.bottom = std::max(p.bottom, w.bottom);
        p.size = s;
        if (w.script && !w.chars.empty() && w.x0 < p.x1) {
          // A mark inside the text it marks goes where it stands, between that text's characters.
          auto at = std::find_if(p.chars.begin(), p.chars.end(), [&](const LayoutChar& c) { return c.x0 >= w.x0; });
          p.chars.insert(at, w.chars.begin(), w.chars.end());
          p.x1 = std::max(p.x1, w.x1);
        } else if (!w.chars.empty()) {
          if (gap > 0.15f * s && !p.chars.empty() && !ends_in_space(p)) add_gap(p, w.chars.front());
          for (const auto& c : w.chars) {
            p.chars.push_back(c);
            p.x0 = std::min(p.x0, c.x0);
            p.x1 = std::max(p.x1, c.x1);
          }
        }
        continue;
      }
      output.push_back(std::move(w));
    }
    TextLine line;
    line.top = output.front().top;
    line.bottom = output.front().bottom;
    for (const auto& piece : output) {
      line.top = std::min(line.top, piece.top);
      line.bottom = std::max(line.bottom, piece.bottom);
    }
    line.baseline = output.front().baseline;
    line.pieces = std::move(output);
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

// A rotated piece holds its characters in the page's order, which need not run along its
// baseline (Pdfium answers a page turned upside down word by word from its end). Then it is laid
// out along the baseline the way line building lays out upright text: runs that go on in reading
// direction, in the order in which they start (several characters of one glyph, which share its
// box, stay in their order), with a word gap wherever their glyphs stand apart; the gaps the
// page's order marked no longer fall between neighbours.
void lay_out_along_baseline(TextPiece& piece) {
  struct Run {
    float start = 0;
    std::vector<LayoutChar> chars;
  };
  auto centre = [](const LayoutChar& c) { return (c.along0 + c.along1) / 2; };
  std::vector<Run> runs;
  for (const LayoutChar& c : piece.chars) {
    if (c.ch == U' ') continue;  // a gap the page's order marked
    const float size = std::max(c.size, 1.0f);
    const float step = runs.empty() ? 0.0f : centre(c) - centre(runs.back().chars.back());
    if (runs.empty() || !(step >= -0.1f * size && step <= 1.5f * size)) runs.push_back(Run{centre(c), {}});
    runs.back().chars.push_back(c);
  }
  const auto starts_first = [](const Run& a, const Run& b) { return util::total_order_less(a.start, b.start); };
  if (std::is_sorted(runs.begin(), runs.end(), starts_first)) return;
  std::stable_sort(runs.begin(), runs.end(), starts_first);
  std::vector<LayoutChar> chars;
  for (const Run& run : runs) {
    for (const LayoutChar& c : run.chars) {
      if (!chars.empty()) {
        const LayoutChar& last = chars.back();
        if (c.along0 - last.along1 > 0.2f * std::max(last.size, c.size))
          chars.push_back(space_between(last, c, last.x1));
      }
      chars.push_back(c);
    }
  }
  piece.chars = std::move(chars);
}

}  // namespace

namespace {

float reading_position(const LayoutChar& c, bool rotated) {
  return rotated ? (c.along0 + c.along1) / 2 : (c.x0 + c.x1) / 2;
}

// Whether the page draws the piece's right-to-left characters from the right: more of the
// steps from one of them to the next in drawing order go right to left than left to right,
// counting the steps to a neighbour (within one and a half sizes), not those between words;
// nothing when no step counts (a word of one glyph).
std::optional<bool> drawn_from_the_right(std::span<const LayoutChar> chars, bool rotated) {
  std::vector<const LayoutChar*> rtl;
  for (const LayoutChar& c : chars)
    if (c.ch != U' ' && pagetext::is_right_to_left(c.ch)) rtl.push_back(&c);
  std::stable_sort(rtl.begin(), rtl.end(),
                   [](const LayoutChar* a, const LayoutChar* b) { return a->order < b->order; });
  std::size_t leftwards = 0, rightwards = 0;
  for (std::size_t i = 1; i < rtl.size(); ++i) {
    const float step = reading_position(*rtl[i], rotated) - reading_position(*rtl[i - 1], rotated);
    if (!(std::fabs(step) <= 1.5f * std::max(rtl[i]->size, rtl[i - 1]->size))) continue;
    if (step < 0) ++leftwards;
    if (step > 0) ++rightwards;
  }
  if (leftwards == 0 && rightwards == 0) return std::nullopt;
  return leftwards > rightwards;
}

// A run of right-to-left characters the page draws from the right, left to right as shown:
// the stretches of it the page draws one after the other (no more than kDrawingStep apart in
// drawing order) each in the reverse of their drawing order, where sorting by place can swap
// letters whose boxes overlap, and the stretches by place, from the left (a page may draw a
// word's last letter before the others).
void shown_from_the_right(std::span<LayoutChar> run, bool rotated) {
  std::vector<LayoutChar> drawn(run.begin(), run.end());
  std::stable_sort(drawn.begin(), drawn.end(),
                   [](const LayoutChar& x, const LayoutChar& y) { return x.order < y.order; });
  struct Stretch {
    std::size_t first, end;
    float place;
  };
  std::vector<Stretch> stretches;
  for (std::size_t first = 0; first < drawn.size();) {
    std::size_t end = first + 1;
    while (end < drawn.size() && drawn[end].order - drawn[end - 1].order <= kDrawingStep) ++end;
    float sum = 0;
    for (std::size_t i = first; i < end; ++i) sum += reading_position(drawn[i], rotated);
    stretches.push_back(Stretch{first, end, sum / static_cast<float>(end - first)});
    first = end;
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& a, const Stretch& b) { return util::total_order_less(a.place, b.place); });
  // The characters of one glyph (a ligature's letters, which share its box) come from the
  // engine reversed with the rest of the run: they keep that order here, so that reading the
  // run back into logical order gives them as the font maps them.
  const auto one_glyph = [rotated](const LayoutChar& a, const LayoutChar& b) {
    return rotated ? a.along0 == b.along0 && a.along1 == b.along1 : a.x0 == b.x0 && a.x1 == b.x1;
  };
  std::size_t at = 0;
  for (const Stretch& stretch : stretches)
    for (std::size_t i = stretch.end; i > stretch.first;) {
      std::size_t glyph = i - 1;
      while (glyph > stretch.first && one_glyph(drawn[glyph - 1], drawn[i - 1])) --glyph;
      for (std::size_t k = glyph; k < i; ++k) run[at++] = drawn[k];
      i = glyph;
    }
}

// The characters as the page shows them, left to right: a run of right-to-left letters (and
// their marks) that the page draws from the right is taken as shown_from_the_right says. A run
// that shows no direction of its own (one glyph, maybe of two letters) goes the way the piece's
// other runs go.
std::vector<LayoutChar> shown_order(std::vector<LayoutChar> chars, bool rotated) {
  const bool piece_from_right = drawn_from_the_right(chars, rotated).value_or(false);
  const auto in_run = [](char32_t c) {
    return c != U' ' && (pagetext::is_right_to_left(c) || util::is_combining_mark(c));
  };
  for (std::size_t first = 0; first < chars.size();) {
    if (!in_run(chars[first].ch)) {
      ++first;
      continue;
    }
    std::size_t end = first + 1;
    while (end < chars.size() && in_run(chars[end].ch)) ++end;
    const auto from = chars.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = chars.begin() + static_cast<std::ptrdiff_t>(end);
    if (drawn_from_the_right(std::span<const LayoutChar>(from, to), rotated).value_or(piece_from_right))
      shown_from_the_right(std::span<LayoutChar>(from, to), rotated);
    first = end;
  }
  return chars;
}

// The characters as shown, left to right, reordered into reading order.
std::vector<LayoutChar> reordered_as_shown(const std::vector<LayoutChar>& chars) {
  std::vector<char32_t> visual;
  visual.reserve(chars.size());
  for (const LayoutChar& c : chars) visual.push_back(c.ch);
  std::vector<LayoutChar> logical;
  logical.reserve(chars.size());
  for (std::uint32_t index : pagetext::logical_order(visual)) logical.push_back(chars[index]);
  return logical;
}

// Vertical runs in reading order: bands of runs side by side (their extents down the page
// overlapping) from the top, and within a band the columns from the right when they are CJK
// text, from the left otherwise. The runs of a band share its first baseline, so that sorting
// the page's lines by baseline keeps that order.
std::vector<TextLine> vertical_reading_order(std::vector<TextLine> lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TextLine& a, const TextLine& b) { return util::total_order_less(a.top, b.top); });
  std::vector<TextLine> out;
  out.reserve(lines.size());
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t end = first + 1;
    float bottom = lines[first].bottom;
    while (end < lines.size() && lines[end].top < bottom) bottom = std::max(bottom, lines[end++].bottom);
    std::size_t cjk = 0, other = 0;
    for (std::size_t k = first; k < end; ++k)
      for (const auto& piece : lines[k].pieces)
        for (const auto& c : piece.chars)
          if (c.ch != U' ') (is_cjk(c.ch) ? cjk : other) += 1;
    const bool from_right = cjk >= other;
    const auto band = lines.begin() + static_cast<std::ptrdiff_t>(first);
    std::stable_sort(band, lines.begin() + static_cast<std::ptrdiff_t>(end), [&](const TextLine& a, const TextLine& b) {
      return from_right ? util::total_order_less(b.pieces.front().x1, a.pieces.front().x1)
                        : util::total_order_less(a.pieces.front().x0, b.pieces.front().x0);
    });
    float baseline = lines[first].baseline;
    for (std::size_t k = first; k < end; ++k)
      if (util::total_order_less(lines[k].baseline, baseline)) baseline = lines[k].baseline;
    for (std::size_t k = first; k < end; ++k) {
      lines[k].baseline = baseline;
      out.push_back(std::move(lines[k]));
    }
    first = end;
  }
  return out;
}

TextLine line_of_piece(TextPiece piece) {
  TextLine line;
  line.top = piece.top;
  line.bottom = piece.bottom;
  line.baseline = piece.baseline;
  line.pieces.push_back(std::move(piece));
  return line;
}

}  // namespace

void read_in_logical_order(TextPiece& piece, bool rotated) {
  if (rotated) lay_out_along_baseline(piece);
  if (std::none_of(piece.chars.begin(), piece.chars.end(),
                   [](const LayoutChar& c) { return pagetext::is_right_to_left(c.ch); }))
    return;
  piece.chars = reordered_as_shown(shown_order(std::move(piece.chars), rotated));
}

PageLines page_lines(const FramedPage& page, const PageRules& rules) {
  PageTextPieces pieces = build_page_pieces(page);
  PageLines out;
  out.width = page.width;
  out.height = page.height;
  out.lines = build_page_lines(split_pieces_at_rules(std::move(pieces.upright), rules.vertical), rules.vertical);
  for (auto& line : out.lines)
    for (auto& piece : line.pieces) read_in_logical_order(piece, false);
  for (auto& piece : pieces.rotated) {
    read_in_logical_order(piece, true);
    out.lines.push_back(line_of_piece(std::move(piece)));
  }
  std::vector<TextLine> vertical;
  for (auto& piece : pieces.vertical) {
    read_in_logical_order(piece, true);
    vertical.push_back(line_of_piece(std::move(piece)));
  }
  for (auto& line : vertical_reading_order(std::move(vertical))) out.lines.push_back(std::move(line));
  std::stable_sort(out.lines.begin(), out.lines.end(), by_baseline);
  return out;
}

}  // namespace vellum::convert
