// The redaction scan, the still-readable check and the two redaction edits.
#include "vellum/session/redaction.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vellum/pagetext/text.hpp"
#include "vellum/patterns/patterns.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/text.hpp"

namespace vellum::session {

// Gives the RedactError that the callbacks of both redaction edits return the session kind Doc.
template <>
struct LowerErrorKind<redact::RedactError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

namespace {

// One hit on a page as character indexes. The end is inclusive: a hit on the single character 7
// has start 7 and end 7.
struct Entry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  RedactionCategory category = RedactionCategory::Term;
};

// True for an empty span as well, so a page without characters counts as one without text.
bool all_white_space(std::span<const char32_t> chars) {
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) { return util::is_white_space(c); });
}

// Collects the detector hits, then the hits of each term, and reduces them to ranges that don't
// overlap, in page order.
std::vector<Entry> page_entries(std::span<const char32_t> chars, std::span<const std::uint8_t> detectors,
                                std::span<const std::string> terms, const ScanForRedactionRequest& request) {
  std::vector<Entry> entries;
  for (const patterns::PatternMatch& m : patterns::find_sensitive_matches(chars, detectors)) {
    // The cast relies on the detectors and RedactionCategory sharing their numbers; the scan casts
    // the other way when it fills detectors. Renumbering one side alone would mislabel hits.
    entries.push_back({m.start, m.end, static_cast<RedactionCategory>(m.category)});
  }
  for (const std::string& term : terms) {
    for (const pagetext::TextMatch& m : pagetext::find_matches(chars, term, request.match_case, request.whole_word)) {
      entries.push_back({m.start, m.end, RedactionCategory::Term});
    }
  }
  // At an equal start the longer range comes first, so the loop below keeps it: 5-9 and 5-12 sort
  // as 5-12, 5-9. The sort is stable, so of two identical ranges the detector's stays ahead of the
  // term's and its category wins.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<Entry> kept;
  for (const Entry& entry : entries) {
    // Comparing with the last kept range is enough, as kept ranges are sorted and disjoint. After
    // 5-12, the range 5-9 is dropped because 5 is not past 12, while 13-14 is kept.
    if (kept.empty() || entry.start > kept.back().end) kept.push_back(entry);
  }
  return kept;
}

}  // namespace

// Goes through the pages in order and turns each hit into a candidate with its quads and
// surrounding text. Nothing in the document changes.
std::expected<RedactionScanResult, SessionError> session_scan_for_redaction(const engine::TextEngine& engine,
                                                                           const engine::DocumentEngine& documents,
                                                                           const ScanForRedactionRequest& request) {
  std::vector<std::uint8_t> detectors;
  for (RedactionCategory category : request.categories) {
    // Term has no detector of its own; its hits come from the request's terms.
    if (category != RedactionCategory::Term) detectors.push_back(static_cast<std::uint8_t>(category));
  }
  std::vector<std::string> terms;
  for (const std::string& term : request.terms) {
    // A term of white space alone is dropped here, so it never reaches the search. The view points
    // into term, and emplace_back makes the copy that outlives it.
    const std::string_view trimmed = util::trim_white_space(term);
    if (!trimmed.empty()) terms.emplace_back(trimmed);
  }
  auto count = documents.page_count(request.handle);
  if (!count) return std::unexpected(from_engine_error(count.error()));

  RedactionScanResult result;
  result.page_count = *count;
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto chars = engine.page_chars(request.handle, page);
    // A page whose characters can't be read is listed here and the scan goes on. Once a page has
    // hits, a failure to get its boxes or frame ends the scan with an error.
    if (!chars || all_white_space(*chars)) {
      result.pages_without_text.push_back(page);
      continue;
    }
    const std::vector<Entry> entries = page_entries(*chars, detectors, terms, request);
    if (entries.empty()) continue;
    auto boxes = engine.char_boxes(request.handle, page);
    if (!boxes) return std::unexpected(from_engine_error(boxes.error()));
    auto frame = engine.page_frame(request.handle, page);
    if (!frame) return std::unexpected(from_engine_error(frame.error()));
    // One quad per line as the text runs, also on a page that turns its text sideways.
    const util::PageFrame reading{pagetext::reading_rotation(*boxes, frame->rotation), frame->box};
    for (const Entry& entry : entries) {
      // Tested before adding, so truncated is set only when a further entry was waiting, not when
      // the last one just fills the limit. The pages after this one are then not visited, so
      // pages_without_text covers only those before it.
      if (result.candidates.size() >= kMaxRedactionCandidates) {
        result.truncated = true;
        return result;
      }
      std::vector<util::Rect> quads;
      for (const auto& quad : pagetext::char_range_quads(*boxes, entry.start, entry.end, reading)) {
        quads.push_back(util::Rect::from_array(quad));
      }
      if (quads.empty()) continue;
      pagetext::MatchContext context = pagetext::match_context(*chars, entry.start, entry.end);
      result.candidates.push_back({entry.category, page, entry.start, entry.end, std::move(quads),
                                   std::move(context.before), std::move(context.match), std::move(context.after)});
    }
  }
  return result;
}

// The readable check and page_areas both order corners through this, so both see the same area for
// a rectangle drawn from any corner.
redact::Area normalize_rect(const util::Rect& rect) {
  return redact::normalised_area({rect.x0, rect.y0, rect.x1, rect.y1});
}

namespace {

// A side shorter than this holds no character centre strictly inside it (a flat area lies on a
// line of glyphs it crosses), so the check widens it to this about its middle.
constexpr double kNarrowestCheckedSide = 1.0;

// A side from 10.0 to 10.2 has its middle at 10.1 and becomes 9.6 to 10.6. The negated comparison
// also returns early when a bound is NaN, leaving both as they are.
void widen(double& low, double& high) {
  if (!(high - low < kNarrowestCheckedSide)) return;
  const double middle = (low + high) / 2;
  low = middle - kNarrowestCheckedSide / 2;
  high = middle + kNarrowestCheckedSide / 2;
}

}  // namespace

// Returns, in their given order, the areas that still hold the centre of a visible character. A
// failed read is an error, so an area that couldn't be checked is not mistaken for an unreadable
// one.
std::expected<std::vector<RedactArea>, SessionError> find_still_readable_areas(const engine::TextEngine& engine,
                                                                               Handle handle,
                                                                               std::span<const RedactArea> areas) {
  // Centres by page, filled at the first area on a page, so further areas there don't ask the
  // engine again.
  std::map<std::uint32_t, std::vector<util::Point>> centres;
  std::vector<RedactArea> readable;
  for (const RedactArea& area : areas) {
    auto page = centres.find(area.page_index);
    if (page == centres.end()) {
      auto chars = engine.page_chars(handle, area.page_index);
      if (!chars) return std::unexpected(from_engine_error(chars.error()));
      auto boxes = engine.char_boxes(handle, area.page_index);
      if (!boxes) return std::unexpected(from_engine_error(boxes.error()));
      std::vector<util::Point> points;
      for (const engine::CharBox& box : *boxes) {
        // The index test must come first: it guards the lookup in chars against a box that names a
        // character past its end.
        if (box.char_index >= chars->size() || util::is_white_space((*chars)[box.char_index])) continue;
        points.push_back({(box.rect[0] + box.rect[2]) / 2, (box.rect[1] + box.rect[3]) / 2});
      }
      page = centres.emplace(area.page_index, std::move(points)).first;
    }
    redact::Area r = normalize_rect(area.rect);
    widen(r.x0, r.x1);
    widen(r.y0, r.y1);
    // Strict on all sides: for an area from 10 to 20, a centre at 20 is outside. A character the
    // area only grazes doesn't count either.
    const bool found = std::any_of(page->second.begin(), page->second.end(), [&](const util::Point& c) {
      const double x = c.x, y = c.y;
      return r.x0 < x && x < r.x1 && r.y0 < y && y < r.y1;
    });
    if (found) readable.push_back(area);
  }
  return readable;
}

std::vector<redact::PageArea> page_areas(std::span<const RedactArea> areas) {
  std::vector<redact::PageArea> out;
  out.reserve(areas.size());
  for (const RedactArea& area : areas) out.push_back({area.page_index, normalize_rect(area.rect)});
  return out;
}

// All areas go into one edit_document call, so they form a single edit. A PDF update appended to
// the old bytes would leave the removed content in the file, hence kFullRewrite.
std::expected<DocInfo, SessionError> session_redact_areas(SessionState& state, Handle handle,
                                                          std::span<const RedactArea> areas, const Fill& fill) {
  return edit_document(
      state, handle,
      [&](doc::DocModel& model) -> std::expected<std::uint64_t, redact::RedactError> {
        return redact::redact_areas(model, page_areas(areas), fill);
      },
      kFullRewrite);
}

// The same edit for one area of one page; rect is already a redact::Area and is handed on without
// normalize_rect.
std::expected<DocInfo, SessionError> session_redact_page(SessionState& state, Handle handle, std::uint32_t page_index,
                                                         const redact::Area& rect, const Fill& fill) {
  return edit_document(
      state, handle,
      [&](doc::DocModel& model) -> std::expected<std::uint64_t, redact::RedactError> {
        return redact::redact_area(model, page_index, rect, fill);
      },
      kFullRewrite);
}

}  // namespace vellum::session
