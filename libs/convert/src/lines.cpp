// Line building: glyphs into pieces in drawing order, pieces cut where a table's vertical rule
// passes, pieces into lines top to bottom.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout_stages.hpp"
#include "vellum/pagetext/text.hpp"
#include "vellum/util/order.hpp"

namespace vellum::convert {

namespace {

enum class GlyphClass { LineEnd, Gap, Rotated, Upright };

bool is_gap_mark(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // line ends are tested first
  switch (c) {
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF: case 0xFFFE:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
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
};

void close(OpenPiece& open, std::vector<TextPiece>& out) {
  if (open.piece) out.push_back(std::move(*open.piece));
  open.piece.reset();
  open.pending_space = false;
}

// The word space between two characters, standing at x (where the first one ends).
LayoutChar space_between(const LayoutChar& last, const LayoutChar& next, float x) {
  return LayoutChar{U' ', std::min(last.size, next.size), last.bold && next.bold, last.italic && next.italic, x, x,
                    last.along1, last.along1};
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
  for (const auto& glyph : page.glyphs) {
    const GlyphClass kind = classify(glyph);
    if (kind == GlyphClass::LineEnd) {
      close(upright, out.upright);
      close(rotated, out.rotated);
      continue;
    }
    if (kind == GlyphClass::Gap) {
      if (upright.piece) upright.pending_space = true;
      if (rotated.piece) rotated.pending_space = true;
      continue;
    }
    const float left = std::min(glyph.rect[0], glyph.rect[2]);
    const float right = std::max(glyph.rect[0], glyph.rect[2]);
    const float top = height - std::max(glyph.rect[1], glyph.rect[3]);
    const float bottom = height - std::min(glyph.rect[1], glyph.rect[3]);
    if (kind == GlyphClass::Rotated) {
      const float v = glyph.font_size > 1.0f ? glyph.font_size : 1.0f;
      // Angles turn clockwise on the page as shown, whose y runs down.
      const float turn = glyph.angle * std::numbers::pi_v<float> / 180.0f;
      const float dx = std::cos(turn), dy = std::sin(turn);
      const float corners[] = {left * dx + top * dy, right * dx + top * dy, left * dx + bottom * dy, right * dx + bottom * dy};
      const LayoutChar c{glyph.ch, round_half(v), glyph.bold, glyph.italic, left, right,
                         *std::min_element(std::begin(corners), std::end(corners)),
                         *std::max_element(std::begin(corners), std::end(corners))};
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
    const LayoutChar c{glyph.ch, round_half(s), glyph.bold, glyph.italic, left, right};
    const float baseline = height - glyph.origin[1];
    if (upright.piece) {
      TextPiece& piece = *upright.piece;
      const float v = std::max(s, piece.size);
      const float gap = left - piece.x1;
      if (gap <= 1.2f * v && std::fabs(baseline - piece.baseline) <= 0.35f * v && gap > -0.5f * v) {
        piece.top = std::min(piece.top, top);
        piece.bottom = std::max(piece.bottom, bottom);
        if (gap > 0.2f * v) upright.pending_space = true;
        piece.size = v;
        if (upright.pending_space && !piece.chars.empty() && !ends_in_space(piece)) add_gap(piece, c);
        piece.x1 = std::max(piece.x1, right);
        piece.x0 = std::min(piece.x0, left);
        piece.chars.push_back(c);
        upright.pending_space = false;
        continue;
      }
      close(upright, out.upright);
    }
    upright.piece = TextPiece{{c}, left, right, top, bottom, baseline, s, glyph.font_index};
    upright.pending_space = false;
  }
  close(upright, out.upright);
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

std::vector<TextLine> build_page_lines(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules) {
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
        if (!w.chars.empty()) {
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

void read_in_logical_order(TextPiece& piece, bool rotated) {
  if (rotated) lay_out_along_baseline(piece);
  if (std::none_of(piece.chars.begin(), piece.chars.end(), [](const LayoutChar& c) { return pagetext::is_right_to_left(c.ch); }))
    return;
  std::vector<char32_t> visual;
  visual.reserve(piece.chars.size());
  for (const LayoutChar& c : piece.chars) visual.push_back(c.ch);
  std::vector<LayoutChar> logical;
  logical.reserve(piece.chars.size());
  for (std::uint32_t index : pagetext::logical_order(visual)) logical.push_back(piece.chars[index]);
  piece.chars = std::move(logical);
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
    TextLine line;
    line.top = piece.top;
    line.bottom = piece.bottom;
    line.baseline = piece.baseline;
    line.pieces.push_back(std::move(piece));
    out.lines.push_back(std::move(line));
  }
  std::stable_sort(out.lines.begin(), out.lines.end(), by_baseline);
  return out;
}

}  // namespace vellum::convert
