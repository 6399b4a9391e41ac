// The redaction scan, the still-readable check, the two redaction edits and what they read of
// the pages' text.
#include "vellum/services/redaction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "redaction_text.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/pagetext/text.hpp"
#include "vellum/patterns/patterns.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

// redact_model_areas fails with a RedactError while the edit around it answers with a
// SessionError; this gives such an error the kind Doc. It must stand before redact_committed,
// whose use of the edit would otherwise instantiate the general template first.
template <>
struct vellum::session::LowerErrorKind<vellum::redact::RedactError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace {

// A match in a page's text by character position, and what found it.
struct Entry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  RedactionCategory category = RedactionCategory::Term;
};

// True for an empty span as well, so a page with no characters at all counts as a page without
// text.
bool all_white_space(std::span<const char32_t> chars) {
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) { return util::is_white_space(c); });
}

// Gathers the matches of detectors and terms, sorts them by start and sweeps once. Comparing with
// the last kept entry is enough, since the kept ones run forward through the text.
std::vector<Entry> page_entries(std::span<const char32_t> chars, std::span<const std::uint8_t> detectors,
                                std::span<const std::string> terms, const ScanForRedactionRequest& request) {
  std::vector<Entry> entries;
  for (const patterns::PatternMatch& m : patterns::find_sensitive_matches(chars, detectors)) {
    // The reverse of the cast in scan_for_redaction that turns categories into detector numbers:
    // both enumerations must number the categories alike.
    entries.push_back({m.start, m.end, static_cast<RedactionCategory>(m.category)});
  }
  for (const std::string& term : terms) {
    for (const pagetext::TextMatch& m : pagetext::find_matches(chars, term, request.match_case, request.whole_word)) {
      entries.push_back({m.start, m.end, RedactionCategory::Term});
    }
  }
  // At the same start the longer match comes first and is the one kept: of 4..9 and 4..12, 4..12
  // stays and 4..9 is dropped. For equal ranges the stable sort leaves detector matches ahead of
  // terms, so the detector's category wins.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<Entry> kept;
  for (const Entry& entry : entries) {
    if (kept.empty() || entry.start > kept.back().end) kept.push_back(entry);
  }
  return kept;
}

}  // namespace

// Walks the pages in order and turns each match into a candidate with its quads and surrounding
// text, so candidates come out by page and, within a page, by start. It reads through the engines
// and changes nothing in the document.
std::expected<RedactionScanResult, session::SessionError> scan_for_redaction(const engine::TextEngine& engine,
                                                                             const engine::DocumentEngine& documents,
                                                                             const ScanForRedactionRequest& request) {
  std::vector<std::uint8_t> detectors;
  for (RedactionCategory category : request.categories) {
    // Term stands for the caller's own words, which find_matches looks for, so it is not passed on
    // as a detector.
    if (category != RedactionCategory::Term) detectors.push_back(static_cast<std::uint8_t>(category));
  }
  std::vector<std::string> terms;
  for (const std::string& term : request.terms) {
    // Terms lose their outer white space, and one that holds nothing else is dropped before it
    // reaches the search.
    const std::string_view trimmed = util::trim_white_space(term);
    if (!trimmed.empty()) terms.emplace_back(trimmed);
  }
  auto count = documents.page_count(request.handle);
  if (!count) return std::unexpected(session::from_engine_error(count.error()));

  RedactionScanResult result;
  result.page_count = *count;
  for (std::uint32_t page = 0; page < *count; ++page) {
    // The page as it shows: what its annotations draw (a FreeText note, a filled field) too.
    auto text = engine.shown_page_text(request.handle, page);
    if (!text) {
      // Characters that cannot be read make a page without text; boxes that cannot, for a page
      // with something to redact, end the scan.
      auto chars = engine.shown_page_chars(request.handle, page);
      // The order of the tests matters: chars is dereferenced only after it is known to hold a
      // value. A page with readable characters but no match is passed over without being listed as
      // a page without text.
      if (!chars || all_white_space(*chars) || page_entries(*chars, detectors, terms, request).empty()) {
        if (!chars || all_white_space(*chars)) result.pages_without_text.push_back(page);
        continue;
      }
      return std::unexpected(session::from_engine_error(text.error()));
    }
    const std::vector<char32_t>& chars = text->chars;
    if (all_white_space(chars)) {
      result.pages_without_text.push_back(page);
      continue;
    }
    const std::vector<Entry> entries = page_entries(chars, detectors, terms, request);
    if (entries.empty()) continue;
    const std::vector<engine::CharBox>& boxes = text->boxes;
    auto frame = engine.page_frame(request.handle, page);
    if (!frame) return std::unexpected(session::from_engine_error(frame.error()));
    // One quad per line as the text runs, also on a page that turns its text sideways.
    const util::PageFrame reading{pagetext::reading_rotation(boxes, frame->rotation), frame->box};
    for (const Entry& entry : entries) {
      // Tested before an entry is added, so a scan that ends with exactly the greatest number of
      // candidates is not marked truncated; one more entry marks it. The pages after that point
      // are not visited, so pages_without_text then covers just those before it, while page_count
      // still tells the full length.
      if (result.candidates.size() >= kMaxRedactionCandidates) {
        result.truncated = true;
        return result;
      }
      std::vector<util::Rect> quads;
      for (const auto& quad : pagetext::char_range_quads(boxes, entry.start, entry.end, reading)) {
        quads.push_back(util::Rect::from_array(quad));
      }
      // Without a quad there is no place on the page to mark, so the match does not become a
      // candidate.
      if (quads.empty()) continue;
      pagetext::MatchContext context = pagetext::match_context(chars, entry.start, entry.end);
      result.candidates.push_back({entry.category, page, entry.start, entry.end, std::move(quads),
                                   std::move(context.before), std::move(context.match), std::move(context.after)});
    }
  }
  return result;
}

// Brings a caller's float rectangle into the form the area functions take. The comparisons below
// are strict and expect the low edge first, so rectangles pass through here before they are
// compared.
redact::Area normalize_rect(const util::Rect& rect) {
  return redact::normalised_area({rect.x0, rect.y0, rect.x1, rect.y1});
}

namespace detail {

namespace {

// A side shorter than this holds no character centre strictly inside it (a flat area lies on a
// line of glyphs it crosses), so the check widens it to this about its middle.
constexpr double kNarrowestCheckedSide = 1.0;

// A side of 100.0 to 100.2 becomes 99.6 to 100.6, and a side of 1.0 or more stays as it is. The
// negated test also leaves a side with a NaN edge untouched.
void widen(double& low, double& high) {
  if (!(high - low < kNarrowestCheckedSide)) return;
  const double middle = (low + high) / 2;
  low = middle - kNarrowestCheckedSide / 2;
  high = middle + kNarrowestCheckedSide / 2;
}

// One edge is made a double before the addition, so the sum is not rounded to float precision.
double centre(float low, float high) { return (static_cast<double>(low) + high) / 2; }

// A page's characters sorted by left edge, so that an area finds the characters it may meet
// without trying every one: a page may carry thousands of areas. Up to this many areas, each
// tries every character, which costs less than the sort.
constexpr std::size_t kUnsortedAreas = 16;

// Built once for a page and then asked once for each area. The pairs sort by left edge and, where
// those are equal, by position.
struct SortedChars {
  std::vector<std::pair<float, std::size_t>> order;  // left edge and position in chars, by left edge
  const std::vector<PlacedChar>& chars;
  // The width of the widest box, which tells how far left of an area a character may start and
  // still reach it.
  double widest = 0;
  bool sorted = false;

  // With 16 areas or fewer the order stays that of the characters; from 17 on it is sorted for the
  // binary search.
  SortedChars(const std::vector<PlacedChar>& placed, std::size_t areas)
      : chars(placed), sorted(areas > kUnsortedAreas) {
    order.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      order.emplace_back(placed[i].box.x0, i);
      widest = std::max(widest, static_cast<double>(placed[i].box.x1) - placed[i].box.x0);
    }
    if (sorted) std::sort(order.begin(), order.end());
  }

  // Calls visit with the position of every character whose box may reach into x0..x1 (left
  // edge from x0 - widest to x1), until it answers true; answers whether one did.
  template <typename Visit>
  bool any_near(double x0, double x1, Visit&& visit) const {
    // Here the left side is not tested at all, so visit also gets characters that end before x0,
    // and in another order than in the sorted case. It must therefore do the exact test itself and
    // not rely on the order.
    if (!sorted) {
      for (const auto& [left, c] : order)
        if (left <= x1 && visit(c)) return true;
      return false;
    }
    // With a widest box of 12 and x0 at 100 the search starts at left edge 88: a box starting at
    // 87 ends at 99 at the latest and cannot reach the area.
    auto at = std::lower_bound(order.begin(), order.end(), x0 - widest,
                               [](const std::pair<float, std::size_t>& c, double x) { return c.first < x; });
    for (; at != order.end() && at->first <= x1; ++at) {
      if (visit(at->second)) return true;
    }
    return false;
  }
};

// For each character, the first area (position in areas) its centre lies inside, or none.
std::vector<std::optional<std::size_t>> first_area_of(std::span<const RedactArea> areas,
                                                      const std::vector<PlacedChar>& chars) {
  std::vector<std::optional<std::size_t>> under(chars.size());
  const SortedChars sorted(chars, areas.size());
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const redact::Area r = checked_area(areas[a].rect);
    sorted.any_near(r.x0, r.x1, [&](std::size_t c) {
      // Areas are tried in ascending order and a character already taken is left alone, so the
      // lowest position wins where areas overlap. Answering false keeps the walk going, as an area
      // may hold many characters.
      if (!under[c] && char_under(chars[c], r)) under[c] = a;
      return false;
    });
  }
  return under;
}

}  // namespace

// Below 0x80 just the space and tab to carriage return are blank. Other control characters stay,
// among them U+0002, which the read-back check takes for a hyphen at a line's end.
bool blank_char(char32_t c) { return c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r') : util::is_white_space(c); }

// Pairs the boxes with their characters and, where there is one, the turned form. Blanks are left
// out, so a position in the result is not a position in text.chars; PlacedChar::index keeps the
// latter.
std::vector<PlacedChar> placed_chars(const engine::PageText& text, CharBoxes boxes) {
  const std::vector<engine::CharBox>& from = boxes == CharBoxes::Loose ? text.boxes : text.tight_boxes;
  std::vector<PlacedChar> placed;
  placed.reserve(from.size());
  // Both lists run in index order.
  auto turned = text.turned.begin();
  for (const engine::CharBox& box : from) {
    // The range test must come first, as it guards the lookup in text.chars.
    if (box.char_index >= text.chars.size() || blank_char(text.chars[box.char_index])) continue;
    placed.push_back({text.chars[box.char_index], box.char_index, util::Rect::from_array(box.rect).normalised(), {}});
    while (turned != text.turned.end() && turned->char_index < box.char_index) ++turned;
    if (turned != text.turned.end() && turned->char_index == box.char_index) placed.back().turned = *turned;
  }
  return placed;
}

namespace {

// The band of a turned glyph as the filter takes it: from descent to ascent, scaled down to one
// em about the baseline when taller.
std::pair<double, double> taken_band(const engine::TurnedChar& t) {
  const double low = t.low, high = t.high, tall = high - low;
  // A band of -0.5 to 1.5 is 2 tall and becomes -0.25 to 0.75. Dividing only when it is taller
  // than 1 also keeps a flat band from dividing by zero.
  return tall > 1 ? std::pair{low / tall, high / tall} : std::pair{low, high};
}

// Goes from the glyph's own coordinates to the page's: s runs along the baseline from the origin,
// u across it.
std::array<double, 2> turned_point(const engine::TurnedChar& t, double s, double u) {
  return {t.origin[0] + s * t.along[0] + u * t.across[0], t.origin[1] + s * t.along[1] + u * t.across[1]};
}

}  // namespace

// Both points lie at half the advance, a quarter and three quarters up the band. For a band of
// -0.2 to 0.8 the middle is 0.3 and the quarter 0.25, which puts them at 0.05 and 0.55.
std::array<std::array<double, 2>, 2> turned_held_points(const engine::TurnedChar& turned) {
  const auto [low, high] = taken_band(turned);
  const double middle = 0.5 * (low + high), quarter = 0.25 * (high - low), s = 0.5 * turned.advance;
  return {turned_point(turned, s, middle - quarter), turned_point(turned, s, middle + quarter)};
}

// Decides whether a character counts as lying under an area: an upright one by the centre of its
// box, a turned one when both its held points are inside. This is a narrower question than
// char_meets, which asks whether any part of it is touched.
bool char_under(const PlacedChar& c, const redact::Area& r) {
  if (!c.turned) return centre_inside(c.box, r);
  for (const auto& [x, y] : turned_held_points(*c.turned)) {
    // Each point must clear the edges by more than kTurnedSlack. Written as a negated whole, so a
    // NaN coordinate counts as outside.
    if (!(r.x0 + kTurnedSlack < x && x < r.x1 - kTurnedSlack && r.y0 + kTurnedSlack < y && y < r.y1 - kTurnedSlack))
      return false;
  }
  return true;
}

// Upright characters need a plain overlap of rectangles. For a turned one the page-aligned box
// would cover more than the glyph, so its own slanted box is tested against the area by separating
// axes.
bool char_meets(const PlacedChar& c, const redact::Area& r) {
  if (!c.turned) return redact::areas_overlap({c.box.x0, c.box.y0, c.box.x1, c.box.y1}, r);
  // The own box and the area overlap strictly unless an axis of either parts them: the page's
  // two and the normals of the box's sides.
  const engine::TurnedChar& t = *c.turned;
  const auto [low, high] = taken_band(t);
  // The corners of the slanted box, over the full advance and the band's height.
  const std::array<std::array<double, 2>, 4> corners = {turned_point(t, 0, low), turned_point(t, t.advance, low),
                                                        turned_point(t, t.advance, high), turned_point(t, 0, high)};
  const std::array<std::array<double, 2>, 4> area = {
      std::array<double, 2>{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
  // Turning a direction (x, y) by a right angle gives (-y, x), the normal of the side that runs
  // along it. Both directions get one, as a slanted glyph's along and across need not be at right
  // angles. The axes need no unit length, because box and area are projected on the same one.
  const std::array<std::array<double, 2>, 4> axes = {std::array<double, 2>{1, 0},
                                                     {0, 1},
                                                     {-static_cast<double>(t.along[1]), t.along[0]},
                                                     {-static_cast<double>(t.across[1]), t.across[0]}};
  for (const auto& [ax, ay] : axes) {
    const double inf = std::numeric_limits<double>::infinity();
    double box_low = inf, box_high = -inf, area_low = inf, area_high = -inf;
    for (const auto& [x, y] : corners) {
      // Starting from the infinities, the first corner sets both ends; fmin and fmax pass over a
      // NaN.
      box_low = std::fmin(box_low, ax * x + ay * y);
      box_high = std::fmax(box_high, ax * x + ay * y);
    }
    for (const auto& [x, y] : area) {
      area_low = std::fmin(area_low, ax * x + ay * y);
      area_high = std::fmax(area_high, ax * x + ay * y);
    }
    // One axis that parts the two settles it. Touching does not count as meeting: a box of 10 to
    // 20 and an area of 20 to 30 give 20 < 20, which is false.
    if (!(box_low < area_high && area_low < box_high)) return false;
  }
  return true;
}

// The area as the check tests it, while page_areas hands the redaction itself the rectangle
// without widening. The corners must be put in order first: a reversed side of 50 to 10 has length
// -40, which widen would take for a narrow one and shrink to 29.5 to 30.5.
redact::Area checked_area(const util::Rect& rect) {
  redact::Area r = normalize_rect(rect);
  widen(r.x0, r.x1);
  widen(r.y0, r.y1);
  return r;
}

// A centre exactly on an edge is outside: a box of 10 to 20 has its centre at 15 and does not lie
// in an area that starts at 15.
bool centre_inside(const util::Rect& box, const redact::Area& r) {
  const double x = centre(box.x0, box.x1), y = centre(box.y0, box.y1);
  return r.x0 < x && x < r.x1 && r.y0 < y && y < r.y1;
}

// Answers one flag for each area, in the order given. Unlike first_area_of it may stop at the
// first character found, and a character under two areas counts for both.
std::vector<bool> areas_holding_chars(std::span<const RedactArea> areas, const std::vector<PlacedChar>& chars) {
  const SortedChars sorted(chars, areas.size());
  std::vector<bool> holding(areas.size(), false);
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const redact::Area r = checked_area(areas[a].rect);
    holding[a] = sorted.any_near(r.x0, r.x1, [&](std::size_t c) { return char_under(chars[c], r); });
  }
  return holding;
}

// Joins neighbouring characters that lie under areas into words, each with the areas it touches.
// An area's border does not end a word: one half under area 0 and half under area 1 stays one word
// that lists both.
UnderText under_text(const engine::PageText& text, std::span<const RedactArea> areas) {
  const std::vector<PlacedChar> chars = placed_chars(text, CharBoxes::Loose);
  const auto under = first_area_of(areas, chars);
  UnderText out;
  // Sized by the page's text rather than by the placed characters, so it is read by text index.
  // Blanks keep false even inside an area, since placed_chars leaves them out.
  out.marks.assign(text.chars.size(), false);
  std::set<std::string> seen;
  UnderWord run;
  // The index the run's last character has, one past it (0: no run), so a gap ends the run.
  std::uint32_t next = 0;
  auto end_run = [&] {
    // The set takes a copy of the text before run is moved from; run is then given a fresh value
    // for the next word.
    if (!run.text.empty() && seen.insert(run.text).second) out.words.push_back(std::move(run));
    run = {};
    next = 0;
  };
  for (std::size_t c = 0; c < chars.size(); ++c) {
    // Blanks show up here as a jump in the index: after characters 4 and 5, next is 6, so a
    // character at 7 starts a new word.
    if (!under[c] || (next != 0 && chars[c].index != next)) end_run();
    if (!under[c]) continue;
    out.marks[chars[c].index] = true;
    util::append_utf8(run.text, chars[c].code);
    if (std::find(run.areas.begin(), run.areas.end(), *under[c]) == run.areas.end()) run.areas.push_back(*under[c]);
    next = chars[c].index + 1;
  }
  // The last word has no character after it to end it, so it is closed here.
  end_run();
  return out;
}

}  // namespace detail

// Groups the areas by page so that a page's text is read once however many areas it has, then
// reports those that still hold a character. A page whose text cannot be read fails the whole
// call, and no areas give an empty answer.
std::expected<std::vector<RedactArea>, session::SessionError> find_still_readable_areas(
    const engine::TextEngine& engine, session::Handle handle, std::span<const RedactArea> areas) {
  std::map<std::uint32_t, std::vector<std::size_t>> by_page;
  for (std::size_t i = 0; i < areas.size(); ++i) by_page[areas[i].page_index].push_back(i);
  std::vector<bool> readable(areas.size(), false);
  for (const auto& [page, positions] : by_page) {
    auto text = engine.shown_page_text(handle, page);
    if (!text) return std::unexpected(session::from_engine_error(text.error()));
    std::vector<RedactArea> page_areas;
    for (std::size_t i : positions) page_areas.push_back(areas[i]);
    const std::vector<bool> holding =
        detail::areas_holding_chars(page_areas, detail::placed_chars(*text, detail::CharBoxes::Loose));
    // page_areas was filled in the order of positions, so k names the same area in both and leads
    // back to its place in the caller's list. Flags rather than a direct append keep the answer in
    // the caller's order.
    for (std::size_t k = 0; k < positions.size(); ++k) readable[positions[k]] = holding[k];
  }
  std::vector<RedactArea> found;
  for (std::size_t i = 0; i < areas.size(); ++i)
    if (readable[i]) found.push_back(areas[i]);
  return found;
}

namespace {

// The pages on which an area meets an annotation's Rect.
std::set<std::uint32_t> pages_with_annotations_over(const doc::DocModel& model, std::span<const RedactArea> areas) {
  std::map<std::uint32_t, std::vector<redact::Area>> by_page;
  for (const RedactArea& area : areas) by_page[area.page_index].push_back(normalize_rect(area.rect));
  std::set<std::uint32_t> pages;
  const doc::PageLookup lookup(model);
  for (const auto& [page, page_areas] : by_page) {
    auto annots = doc::doc_page_annotations(model, lookup, page);
    if (!annots) continue;
    for (pdf::ObjectRef ref : *annots) {
      const pdf::Object* object = model.document.follow(ref);
      const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
      const auto r = dict ? redact::annotation_area(model, *dict) : std::nullopt;
      if (!r) continue;
      if (std::any_of(page_areas.begin(), page_areas.end(),
                      [&](const redact::Area& a) { return redact::areas_overlap(a, *r); })) {
        pages.insert(page);
        // One annotation that meets an area settles the page; the others need not be looked at.
        break;
      }
    }
  }
  return pages;
}

}  // namespace

// Lists, by page, the words under the areas on pages where an area meets an annotation. The shown
// text does not tell an annotation's words from the page's own, so both are in the list. It must
// run while the text is still there, before the redaction.
std::expected<redact::PageWords, session::SessionError> annotation_words(const engine::TextEngine& engine,
                                                                         session::Handle handle,
                                                                         const doc::DocModel& model,
                                                                         std::span<const RedactArea> areas) {
  redact::PageWords words;
  for (std::uint32_t page : pages_with_annotations_over(model, areas)) {
    auto text = engine.shown_page_text(handle, page);
    if (!text) return std::unexpected(session::from_engine_error(text.error()));
    std::vector<RedactArea> page_areas;
    for (const RedactArea& area : areas)
      if (area.page_index == page) page_areas.push_back(area);
    // Makes the page's entry even when no word follows, so a page in the result may have an empty
    // list.
    std::vector<std::string>& list = words[page];
    for (detail::UnderWord& word : detail::under_text(*text, page_areas).words) list.push_back(std::move(word.text));
  }
  return words;
}

// Keeps the order and number of the areas, changing just their form.
std::vector<redact::PageArea> page_areas(std::span<const RedactArea> areas) {
  std::vector<redact::PageArea> out;
  out.reserve(areas.size());
  for (const RedactArea& area : areas) out.push_back({area.page_index, normalize_rect(area.rect)});
  return out;
}

// The limit itself is allowed, and so is a count of zero.
std::expected<void, session::SessionError> check_redact_area_count(std::size_t count) {
  if (count <= kMaxRedactAreas) return {};
  return std::unexpected(session::SessionError::doc("cannot redact " + util::format_uint(count) +
                                                    " areas at once: at most " + util::format_uint(kMaxRedactAreas) +
                                                    " areas are supported"));
}

// Redacts the areas in the model, restores annotation text and sums up what was removed whole. The
// words must have been read before this call, since the model no longer has them to give
// afterwards.
std::expected<ModelRedaction, redact::RedactError> redact_model_areas(doc::DocModel& model,
                                                                      std::span<const RedactArea> areas,
                                                                      const Fill& fill,
                                                                      const redact::PageWords& words) {
  const doc::DocModel before = model;  // shares every object: a pointer each
  const std::vector<redact::PageArea> normalised = page_areas(areas);
  auto report = redact::redact_areas_reporting(model, normalised, fill);
  if (!report) return std::unexpected(std::move(report.error()));
  // Needs the annotations as they were, which is why the copy is taken before
  // redact_areas_reporting changes the model.
  redact::restore_annotation_text(model, before, normalised, words);
  ModelRedaction done{report->count, {}};
  for (const redact::WholeRemovalOnPage& whole : report->removed_whole)
    done.removed_whole.push_back({whole.page_index, whole.kind});
  // Sorting by page and then kind brings equal entries together, which std::unique needs, as it
  // drops only neighbours: page 3, page 1, page 3 of one kind become page 1, page 3.
  std::sort(done.removed_whole.begin(), done.removed_whole.end(), [](const RemovedWhole& a, const RemovedWhole& b) {
    return a.page_index != b.page_index ? a.page_index < b.page_index : a.kind < b.kind;
  });
  done.removed_whole.erase(std::unique(done.removed_whole.begin(), done.removed_whole.end()), done.removed_whole.end());
  return done;
}

namespace {

// The words the annotations over the areas lose, read off the document before it changes.
std::expected<redact::PageWords, session::SessionError> words_before_redaction(session::SessionState& state,
                                                                               session::Handle handle,
                                                                               std::span<const RedactArea> areas) {
  // The page text comes from the engine by handle and the annotations from this snapshot, so both
  // must describe the document before the edit.
  auto snapshot = session::snapshot_document(state, handle);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return annotation_words(*state.engine, handle, snapshot->model, areas);
}

}  // namespace

namespace detail {

// The shared path of redact_areas and redact_and_check. The number of areas is checked before any
// page is read, and the words are gathered before the edit begins; a failure in either returns
// with the document unchanged.
std::expected<std::pair<session::DocInfo, ModelRedaction>, session::SessionError> redact_committed(
    session::SessionState& state, session::Handle handle, std::span<const RedactArea> areas, const Fill& fill) {
  if (auto count = check_redact_area_count(areas.size()); !count) return std::unexpected(std::move(count.error()));
  auto words = words_before_redaction(state, handle, areas);
  if (!words) return std::unexpected(std::move(words.error()));
  // The callback borrows words and areas, which live until the edit has returned. A full rewrite
  // is asked for because an incremental PDF update would leave the earlier objects, removed text
  // included, in the file's bytes.
  return edit_document_with_summary(
      state, handle,
      [&](doc::DocModel& model) -> std::expected<ModelRedaction, redact::RedactError> {
        return redact_model_areas(model, areas, fill, *words);
      },
      session::kFullRewrite);
}

}  // namespace detail

// Redacts without reading the result back and drops the summary of what was removed whole;
// redact_and_check keeps that summary.
std::expected<session::DocInfo, session::SessionError> redact_areas(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    std::span<const RedactArea> areas,
                                                                    const Fill& fill) {
  auto done = detail::redact_committed(state, handle, areas, fill);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(done->first);
}

// Redacts a single rectangle by the same path as a list, so the same checks apply. The corners are
// narrowed to float here and may come in either order, as redact_model_areas normalises them.
std::expected<session::DocInfo, session::SessionError> redact_page(session::SessionState& state, session::Handle handle,
                                                                   std::uint32_t page_index, const redact::Area& rect,
                                                                   const Fill& fill) {
  const RedactArea area{page_index,
                        {static_cast<float>(rect.x0), static_cast<float>(rect.y0), static_cast<float>(rect.x1),
                         static_cast<float>(rect.y1)}};
  // The span points at the local area, which outlives the call.
  return redact_areas(state, handle, std::span<const RedactArea>(&area, 1), fill);
}

}  // namespace vellum::services
