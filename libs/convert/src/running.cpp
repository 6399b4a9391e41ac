// Running headers and footers: pieces that stand in the top or bottom margin zone at nearly the
// same place on enough pages are taken out of the page text and described once, a number that
// follows the page number or the page count becoming a field.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "layout_stages.hpp"
#include "vellum/util/fatal.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

bool in_top_zone(const TextLine& line, float height) { return line.bottom <= 0.15f * height; }
bool in_bottom_zone(const TextLine& line, float height) { return line.top >= 0.85f * height; }

struct Occurrence {
  MarkedPiece at;
  float x0 = 0;
  float x1 = 0;
  float top = 0;
  std::vector<std::string> numbers;  // the runs of ASCII digits of the piece's text, in order
  bool kept = true;                  // still taken for running text
};

// Two texts (each its top, left and right) stand at the same place: tops within 3 points, and
// left edges, right edges or middles within 3 points.
template <class Placed>
bool same_place(const Placed& r, const Placed& q) {
  if (std::fabs(r.top - q.top) > 3) return false;
  return std::fabs(r.x0 - q.x0) <= 3 || std::fabs(r.x1 - q.x1) <= 3 ||
         std::fabs((r.x0 + r.x1) / 2 - (q.x0 + q.x1) / 2) <= 3;
}

const TextPiece& piece_at(const std::vector<PageLines>& pages, const MarkedPiece& m) {
  if (m.page >= pages.size() || m.line >= pages[m.page].lines.size() ||
      m.piece >= pages[m.page].lines[m.line].pieces.size())
    throw util::FatalInternalError("a running header piece names no piece");
  return pages[m.page].lines[m.line].pieces[m.piece];
}

std::vector<std::string> digit_runs(std::string_view text) {
  std::vector<std::string> runs;
  bool in_run = false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && !in_run) runs.emplace_back();
    if (digit) runs.back() += c;
    in_run = digit;
  }
  return runs;
}

bool is_page_number(const std::string& digits, std::size_t page) {
  const auto number = util::parse_u64(digits);
  return number && *number == static_cast<std::uint64_t>(page) + 1;
}

// Two occurrences of one key that one running text can print: each of their numbers is either
// the same on both or each page's own number. A number that changes otherwise (an article's
// printed page 361 on the file's first page, a date or an amount in a table's first rows) is no
// running text but what each page says.
bool read_alike(const Occurrence& r, const Occurrence& q) {
  if (r.numbers.size() != q.numbers.size()) return false;
  for (std::size_t t = 0; t < r.numbers.size(); ++t) {
    if (r.numbers[t] == q.numbers[t]) continue;
    if (is_page_number(r.numbers[t], r.at.page) && is_page_number(q.numbers[t], q.at.page)) continue;
    return false;
  }
  return true;
}

using OccurrencesByKey = std::unordered_map<std::string, std::vector<Occurrence>>;

Occurrence occurrence_of(const std::vector<PageLines>& pages, const MarkedPiece& at) {
  const TextPiece& piece = piece_at(pages, at);
  return Occurrence{at, piece.x0, piece.x1, piece.top, digit_runs(piece_text(piece))};
}

// The kept occurrences of `key` that stand at r's place and read alike with it, r included.
std::vector<const Occurrence*> alike_at_place(const std::vector<Occurrence>& occurrences, const Occurrence& r) {
  std::vector<const Occurrence*> out;
  for (const Occurrence& q : occurrences)
    if (q.kept && same_place(r, q) && read_alike(r, q)) out.push_back(&q);
  return out;
}

// How each number of a running piece is printed, from the occurrences it stands for: the page
// number when every one shows its own page's number there, the page count when the text varies
// and every one shows the count, else the digits as they stand.
std::vector<RunningPiece::Kind> number_kinds(const Occurrence& sample, const std::vector<const Occurrence*>& alike,
                                             bool varies, std::size_t page_count) {
  std::vector<RunningPiece::Kind> kinds;
  for (std::size_t t = 0; t < sample.numbers.size(); ++t) {
    const bool page_number = std::all_of(
        alike.begin(), alike.end(), [&](const Occurrence* q) { return is_page_number(q->numbers[t], q->at.page); });
    const bool count = varies && std::all_of(alike.begin(), alike.end(), [&](const Occurrence* q) {
                         const auto number = util::parse_u64(q->numbers[t]);
                         return number && *number == page_count;
                       });
    kinds.push_back(page_number ? RunningPiece::Kind::PageNumber
                    : count     ? RunningPiece::Kind::PageCount
                                : RunningPiece::Kind::Text);
  }
  return kinds;
}

// The text as running pieces, its numbers printed as `kinds` says, in order.
std::vector<RunningPiece> running_pieces(std::string_view text, const std::vector<RunningPiece::Kind>& kinds) {
  std::vector<RunningPiece> out;
  std::string pending, token;
  std::size_t number = 0;
  auto emit_pending = [&] {
    if (!pending.empty()) out.push_back(RunningPiece{RunningPiece::Kind::Text, std::move(pending)});
    pending.clear();
  };
  auto flush = [&] {
    if (token.empty()) return;
    const RunningPiece::Kind kind = number < kinds.size() ? kinds[number] : RunningPiece::Kind::Text;
    ++number;
    if (kind == RunningPiece::Kind::Text) {
      pending += token;
    } else {
      emit_pending();
      out.push_back(RunningPiece{kind, {}});
    }
    token.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = util::next_code_point(text, pos);
    if (c >= U'0' && c <= U'9') {
      token += static_cast<char>(c);
      continue;
    }
    flush();
    pending.append(text.substr(at, pos - at));
  }
  flush();
  emit_pending();
  return out;
}

TextAlign segment_align(const TextPiece& piece, float width) {
  const float centre = (piece.x0 + piece.x1) / 2;
  if (std::fabs(centre - width / 2) < 0.05f * width) return TextAlign::Center;
  return piece.x0 > width / 2 ? TextAlign::Right : TextAlign::Left;
}

// Occurrences of one key that read alike: at each number, the same digits, or each page's own
// number where the number changes between the key's occurrences. A number the same on every
// occurrence is the same text even on the page it happens to number.
std::vector<std::vector<Occurrence*>> reading_classes(std::vector<Occurrence>& occurrences) {
  const std::size_t numbers = occurrences.empty() ? 0 : occurrences.front().numbers.size();
  std::vector<bool> varies(numbers, false);
  for (const Occurrence& r : occurrences)
    for (std::size_t t = 0; t < numbers && t < r.numbers.size(); ++t)
      varies[t] = varies[t] || r.numbers[t] != occurrences.front().numbers[t];
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::vector<Occurrence*>> classes;
  for (Occurrence& r : occurrences) {
    std::string reading;
    for (std::size_t t = 0; t < r.numbers.size(); ++t) {
      const bool own = t < numbers && varies[t] && is_page_number(r.numbers[t], r.at.page);
      reading += own ? std::string("#") : r.numbers[t];
      reading += ',';
    }
    auto [it, added] = index.try_emplace(std::move(reading), classes.size());
    if (added) classes.emplace_back();
    classes[it->second].push_back(&r);
  }
  return classes;
}

// Counts, for occurrences of one key, on how many distinct pages a kept one stands at each one's
// place. Occurrences at exactly the same place are taken together (a running text mostly stands
// at one place on every page), and a place finds the places near it through grids of 3-point
// cells, so the work follows the occurrences and the places near each, not their square.
class PlaceCounter {
 public:
  PlaceCounter(std::size_t pages, std::size_t threshold, RunningWork* work)
      : threshold_(threshold), work_(work), page_stamp_(pages, 0) {}

  // Keeps the kept members that stand at a place where kept members are on `threshold` pages or
  // more, and unkeeps the others; true when one was unkept.
  bool mark_repeated(const std::vector<Occurrence*>& members) {
    build_spots(members);
    bool changed = false;
    std::uint64_t budget = kRunningPlaceWork * static_cast<std::uint64_t>(members.size()) + kRunningPlaceWork;
    for (std::size_t s = 0; s < spots_.size(); ++s) {
      const bool repeated = reaches_threshold(s, budget);
      if (repeated) continue;
      for (Occurrence* r : spots_[s].members) {
        changed = changed || r->kept;
        r->kept = false;
      }
    }
    return changed;
  }

 private:
  struct Spot {
    float top = 0, x0 = 0, x1 = 0;
    std::vector<Occurrence*> members;
    std::vector<std::size_t> pages;  // distinct, ascending
  };
  using Cell = std::pair<std::int64_t, std::int64_t>;
  struct CellHash {
    std::size_t operator()(const Cell& c) const {
      return std::hash<std::int64_t>()(c.first) * 1000003u ^ std::hash<std::int64_t>()(c.second);
    }
  };
  using Grid = std::unordered_map<Cell, std::vector<std::size_t>, CellHash>;

  static std::int64_t cell_of(float v) {
    if (!(v == v)) return 0;
    return util::saturating_round(std::floor(static_cast<double>(v) / 3.0));
  }
  static float centre(const Spot& s) { return (s.x0 + s.x1) / 2; }

  void build_spots(const std::vector<Occurrence*>& members) {
    spots_.clear();
    for (auto& grid : grids_) grid.clear();
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_bits;
    const auto bits = [](float v) { return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v)); };
    for (Occurrence* r : members) {
      if (!r->kept) continue;
      const std::uint64_t hash =
          bits(r->top) * 0x9E3779B97F4A7C15ull ^ bits(r->x0) * 0xC2B2AE3D27D4EB4Full ^ bits(r->x1);
      std::vector<std::size_t>& candidates = by_bits[hash];
      std::size_t found = spots_.size();
      for (std::size_t s : candidates)
        if (bits(spots_[s].top) == bits(r->top) && bits(spots_[s].x0) == bits(r->x0) &&
            bits(spots_[s].x1) == bits(r->x1))
          found = s;
      if (found == spots_.size()) {
        spots_.push_back(Spot{r->top, r->x0, r->x1, {}, {}});
        candidates.push_back(found);
      }
      Spot& spot = spots_[found];
      spot.members.push_back(r);
      if (spot.pages.empty() || spot.pages.back() != r->at.page) spot.pages.push_back(r->at.page);
    }
    for (std::size_t s = 0; s < spots_.size(); ++s) {
      const Spot& spot = spots_[s];
      const std::int64_t row = cell_of(spot.top);
      grids_[0][{row, cell_of(spot.x0)}].push_back(s);
      grids_[1][{row, cell_of(spot.x1)}].push_back(s);
      grids_[2][{row, cell_of(centre(spot))}].push_back(s);
    }
    spot_stamp_.assign(spots_.size(), 0);
  }

  // Whether the spots at s's place hold kept occurrences on `threshold` pages; once the budget
  // is spent (places crowded beyond any running text), a place counts as not repeated.
  bool reaches_threshold(std::size_t s, std::uint64_t& budget) {
    ++stamp_;
    std::size_t distinct = 0;
    const Spot& self = spots_[s];
    auto visit = [&](std::size_t t) {
      if (spot_stamp_[t] == stamp_) return;
      spot_stamp_[t] = stamp_;
      if (t != s && !same_place(self, spots_[t])) return;
      for (std::size_t page : spots_[t].pages) {
        if (work_) ++work_->steps;
        if (budget > 0) --budget;
        if (page_stamp_[page] == stamp_) continue;
        page_stamp_[page] = stamp_;
        ++distinct;
      }
    };
    visit(s);
    const std::int64_t row = cell_of(self.top);
    const std::int64_t columns[3] = {cell_of(self.x0), cell_of(self.x1), cell_of(centre(self))};
    for (std::size_t g = 0; g < 3 && distinct < threshold_; ++g) {
      for (std::int64_t dr = -1; dr <= 1 && distinct < threshold_; ++dr) {
        for (std::int64_t dc = -1; dc <= 1 && distinct < threshold_; ++dc) {
          auto found = grids_[g].find({row + dr, columns[g] + dc});
          if (found == grids_[g].end()) continue;
          for (std::size_t t : found->second) {
            if (work_) ++work_->steps;
            if (budget == 0) return false;
            --budget;
            visit(t);
            if (distinct >= threshold_) break;
          }
        }
      }
    }
    return distinct >= threshold_;
  }

  std::size_t threshold_;
  RunningWork* work_;
  std::vector<Spot> spots_;
  Grid grids_[3];
  std::vector<std::uint64_t> spot_stamp_;
  std::vector<std::uint64_t> page_stamp_;
  std::uint64_t stamp_ = 0;
};

// A header or footer in Word is the same on every page: a text kept on fewer than
// kUniformShare of the pages with text in its zone would show where the page has other text,
// so it stays in the page's text. The document's first page (a title page) is not counted.
bool keep_zones_uniform(const std::vector<PageLines>& pages, OccurrencesByKey& by_key) {
  bool changed = false;
  for (const bool top : {true, false}) {
    const auto in_zone = [&](const Occurrence& r) {
      const TextLine& line = pages[r.at.page].lines[r.at.line];
      return top ? in_top_zone(line, pages[r.at.page].height) : in_bottom_zone(line, pages[r.at.page].height);
    };
    std::vector<bool> zone_pages(pages.size(), false);
    for (const auto& [key, occurrences] : by_key)
      for (const auto& r : occurrences)
        if (in_zone(r)) zone_pages[r.at.page] = true;
    std::size_t with_text = 0;
    for (std::size_t p = 1; p < pages.size(); ++p) with_text += zone_pages[p] ? 1 : 0;
    const auto wanted = static_cast<std::size_t>(std::ceil(kUniformShare * static_cast<double>(with_text)));
    std::vector<std::uint64_t> seen(pages.size(), 0);
    std::uint64_t stamp = 0;
    for (auto& [key, occurrences] : by_key) {
      ++stamp;
      std::size_t count = 0;
      for (const auto& r : occurrences)
        if (r.kept && in_zone(r) && r.at.page != 0 && seen[r.at.page] != stamp) {
          seen[r.at.page] = stamp;
          ++count;
        }
      if (count >= wanted) continue;
      for (auto& r : occurrences)
        if (r.kept && in_zone(r)) {
          r.kept = false;
          changed = true;
        }
    }
  }
  return changed;
}

}  // namespace

std::string running_text_key(std::string_view text) {
  std::string key;
  enum class Last { Other, Digit, Space } last = Last::Other;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = util::next_code_point(text, pos);
    if (c >= U'0' && c <= U'9') {
      if (last != Last::Digit) key += '#';
      last = Last::Digit;
    } else if (util::is_white_space(c)) {
      if (last != Last::Space) key += ' ';
      last = Last::Space;
    } else {
      key.append(text.substr(at, pos - at));
      last = Last::Other;
    }
  }
  return std::string(util::trim_white_space(key));
}

std::vector<MarkedPiece> detect_running_pieces(const std::vector<PageLines>& pages, RunningWork* work) {
  const auto threshold = static_cast<std::size_t>(std::max(2.0f, std::ceil(0.6f * static_cast<float>(pages.size()))));
  OccurrencesByKey by_key;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const float h = pages[p].height;
    for (std::size_t l = 0; l < pages[p].lines.size(); ++l) {
      const TextLine& line = pages[p].lines[l];
      if (!in_top_zone(line, h) && !in_bottom_zone(line, h)) continue;
      for (std::size_t w = 0; w < line.pieces.size(); ++w) {
        std::string key = running_text_key(piece_text(line.pieces[w]));
        if (key.empty()) continue;
        by_key[key].push_back(occurrence_of(pages, {p, l, w}));
      }
    }
  }
  PlaceCounter counter(pages.size(), threshold, work);
  // A piece repeated at the same place on enough pages.
  std::vector<std::vector<std::vector<Occurrence*>>> classes;
  for (auto& [key, occurrences] : by_key) {
    std::vector<Occurrence*> all;
    for (auto& r : occurrences) all.push_back(&r);
    counter.mark_repeated(all);
    classes.push_back(reading_classes(occurrences));
  }
  // Of those, the ones one running text prints on enough pages, and only on lines that are
  // mostly running text: a table's first rows in the top zone repeat some cells (a status, a
  // name) at the same place, but not the row. Dropping some may leave others too few, so until
  // nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& of_key : classes)
      for (const auto& members : of_key) changed = counter.mark_repeated(members) || changed;
    std::unordered_map<std::uint64_t, std::size_t> marked_on_line;
    const auto line_id = [&](const MarkedPiece& at) {
      return (static_cast<std::uint64_t>(at.page) << 32) ^ static_cast<std::uint64_t>(at.line);
    };
    for (const auto& [key, occurrences] : by_key)
      for (const auto& r : occurrences)
        if (r.kept) ++marked_on_line[line_id(r.at)];
    for (auto& [key, occurrences] : by_key) {
      for (auto& r : occurrences) {
        if (!r.kept || 2 * marked_on_line[line_id(r.at)] >= pages[r.at.page].lines[r.at.line].pieces.size()) continue;
        r.kept = false;
        changed = true;
      }
    }
    changed = keep_zones_uniform(pages, by_key) || changed;
  }
  std::vector<MarkedPiece> marked;
  for (const auto& [key, occurrences] : by_key)
    for (const auto& r : occurrences)
      if (r.kept) marked.push_back(r.at);
  std::sort(marked.begin(), marked.end());
  // Running text is what the pages print beside their own: when it would leave more pages
  // without text than with (a line repeated on every page and no other text), it is what the
  // pages say.
  std::vector<std::size_t> pieces(pages.size(), 0), taken(pages.size(), 0);
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const auto& line : pages[p].lines) pieces[p] += line.pieces.size();
  for (const auto& at : marked) ++taken[at.page];
  std::size_t emptied = 0, with_text = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (pieces[p] == 0) continue;
    ++with_text;
    if (taken[p] == pieces[p]) ++emptied;
  }
  if (2 * emptied > with_text) marked.clear();
  return marked;
}

RunningText build_running_lines(const std::vector<PageLines>& pages, const std::vector<MarkedPiece>& marked,
                                Zone zone) {
  RunningText result;
  std::map<std::size_t, std::vector<MarkedPiece>> by_page;
  for (const auto& m : marked) {
    piece_at(pages, m);
    const TextLine& line = pages[m.page].lines[m.line];
    const float h = pages[m.page].height;
    if (zone == Zone::Top ? in_top_zone(line, h) : in_bottom_zone(line, h)) by_page[m.page].push_back(m);
  }
  if (by_page.empty()) return result;
  std::size_t sample = by_page.begin()->first;
  for (const auto& [page, pieces] : by_page)
    if (pieces.size() > by_page[sample].size()) sample = page;

  // Text per key over every marked piece: a key seen with two texts varies.
  std::map<std::string, std::set<std::string>> texts_of_key;
  OccurrencesByKey by_key;
  for (const auto& m : marked) {
    std::string text = piece_text(piece_at(pages, m));
    std::string key = running_text_key(text);
    by_key[key].push_back(occurrence_of(pages, m));
    texts_of_key[std::move(key)].insert(std::move(text));
  }

  std::vector<MarkedPiece> pieces = by_page[sample];
  std::sort(pieces.begin(), pieces.end());
  const float width = pages[sample].width;
  std::optional<std::size_t> current_line;
  for (const auto& m : pieces) {
    const TextPiece& piece = piece_at(pages, m);
    const std::string text = piece_text(piece);
    const std::string key = running_text_key(text);
    const bool varies = texts_of_key[key].size() > 1;
    const std::vector<Occurrence>& occurrences = by_key[key];
    const Occurrence self = occurrence_of(pages, m);
    const auto alike = alike_at_place(occurrences, self);
    RunningSegment segment;
    segment.pieces = running_pieces(text, number_kinds(self, alike, varies, pages.size()));
    if (piece.chars.empty()) {
      segment.size = piece.size;
    } else {
      segment.size = piece.chars.front().size;
      segment.bold = piece.chars.front().bold;
      segment.italic = piece.chars.front().italic;
    }
    segment.align = segment_align(piece, width);
    if (current_line && *current_line == m.line) {
      if (result.lines.empty()) throw util::FatalInternalError("a running line started without a segment");
      result.lines.back().push_back(std::move(segment));
    } else {
      result.lines.push_back(RunningLine{std::move(segment)});
      current_line = m.line;
    }
    if (!result.present) {
      result.top = piece.top;
      result.bottom = piece.bottom;
    }
    result.present = true;
    result.top = std::min(result.top, piece.top);
    result.bottom = std::max(result.bottom, piece.bottom);
  }
  return result;
}

void remove_running_pieces(std::vector<PageLines>& pages, std::vector<MarkedPiece> marked) {
  std::sort(marked.begin(), marked.end());
  for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
    piece_at(pages, *it);
    auto& pieces = pages[it->page].lines[it->line].pieces;
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(it->piece));
  }
  for (auto& page : pages) {
    std::erase_if(page.lines, [](const TextLine& line) { return line.pieces.empty(); });
    for (auto& line : page.lines) {
      line.top = line.pieces.front().top;
      line.bottom = line.pieces.front().bottom;
      for (const auto& piece : line.pieces) {
        line.top = std::min(line.top, piece.top);
        line.bottom = std::max(line.bottom, piece.bottom);
      }
    }
  }
}

}  // namespace vellum::convert
