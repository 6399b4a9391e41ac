// The redaction scan, the still-readable check and the two redaction edits.
#include "vellum/services/redaction.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vellum/pagetext/text.hpp"
#include "vellum/patterns/patterns.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

template <>
struct vellum::session::LowerErrorKind<vellum::redact::RedactError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace {

struct Entry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  RedactionCategory category = RedactionCategory::Term;
};

bool all_white_space(std::span<const char32_t> chars) {
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) { return util::is_white_space(c); });
}

std::vector<Entry> page_entries(std::span<const char32_t> chars, std::span<const std::uint8_t> detectors,
                                std::span<const std::string> terms, const ScanForRedactionRequest& request) {
  std::vector<Entry> entries;
  for (const patterns::PatternMatch& m : patterns::find_sensitive_matches(chars, detectors)) {
    entries.push_back({m.start, m.end, static_cast<RedactionCategory>(m.category)});
  }
  for (const std::string& term : terms) {
    for (const pagetext::TextMatch& m : pagetext::find_matches(chars, term, request.match_case, request.whole_word)) {
      entries.push_back({m.start, m.end, RedactionCategory::Term});
    }
  }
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

std::expected<RedactionScanResult, session::SessionError> scan_for_redaction(const engine::TextEngine& engine,
                                                                             const engine::DocumentEngine& documents,
                                                                             const ScanForRedactionRequest& request) {
  std::vector<std::uint8_t> detectors;
  for (RedactionCategory category : request.categories) {
    if (category != RedactionCategory::Term) detectors.push_back(static_cast<std::uint8_t>(category));
  }
  std::vector<std::string> terms;
  for (const std::string& term : request.terms) {
    const std::string_view trimmed = util::trim_white_space(term);
    if (!trimmed.empty()) terms.emplace_back(trimmed);
  }
  auto count = documents.page_count(request.handle);
  if (!count) return std::unexpected(session::from_engine_error(count.error()));

  RedactionScanResult result;
  result.page_count = *count;
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto chars = engine.page_chars(request.handle, page);
    if (!chars || all_white_space(*chars)) {
      result.pages_without_text.push_back(page);
      continue;
    }
    const std::vector<Entry> entries = page_entries(*chars, detectors, terms, request);
    if (entries.empty()) continue;
    auto boxes = engine.char_boxes(request.handle, page);
    if (!boxes) return std::unexpected(session::from_engine_error(boxes.error()));
    auto frame = engine.page_frame(request.handle, page);
    if (!frame) return std::unexpected(session::from_engine_error(frame.error()));
    // One quad per line as the text runs, also on a page that turns its text sideways.
    const util::PageFrame reading{pagetext::reading_rotation(*boxes, frame->rotation), frame->box};
    for (const Entry& entry : entries) {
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

redact::Area normalize_rect(const util::Rect& rect) {
  return redact::normalised_area({rect.x0, rect.y0, rect.x1, rect.y1});
}

namespace {

// A side shorter than this holds no character centre strictly inside it (a flat area lies on a
// line of glyphs it crosses), so the check widens it to this about its middle.
constexpr double kNarrowestCheckedSide = 1.0;

void widen(double& low, double& high) {
  if (!(high - low < kNarrowestCheckedSide)) return;
  const double middle = (low + high) / 2;
  low = middle - kNarrowestCheckedSide / 2;
  high = middle + kNarrowestCheckedSide / 2;
}

}  // namespace

std::expected<PagesText, session::SessionError> read_pages_text(const engine::TextEngine& engine,
                                                                session::Handle handle,
                                                                std::span<const RedactArea> areas) {
  PagesText pages;
  for (const RedactArea& area : areas) {
    if (pages.contains(area.page_index)) continue;
    auto text = engine.page_text(handle, area.page_index);
    if (!text) return std::unexpected(session::from_engine_error(text.error()));
    const std::vector<char32_t>& chars = text->chars;
    std::vector<PlacedChar> placed;
    placed.reserve(text->boxes.size());
    for (const engine::CharBox& box : text->boxes) {
      if (box.char_index >= chars.size() || util::is_white_space(chars[box.char_index])) continue;
      placed.push_back({chars[box.char_index], util::Rect::from_array(box.rect).normalised()});
    }
    pages.emplace(area.page_index, std::move(placed));
  }
  return pages;
}

namespace {

// A page's characters sorted by left edge, so that an area finds the characters it may meet
// without trying every one: a page may carry thousands of areas.
struct SortedChars {
  std::vector<const PlacedChar*> chars;  // by box.x0
  double widest = 0;

  explicit SortedChars(const std::vector<PlacedChar>& placed) {
    chars.reserve(placed.size());
    for (const PlacedChar& c : placed) {
      chars.push_back(&c);
      widest = std::max(widest, static_cast<double>(c.box.x1) - c.box.x0);
    }
    std::sort(chars.begin(), chars.end(), [](const PlacedChar* a, const PlacedChar* b) { return a->box.x0 < b->box.x0; });
  }

  // Calls visit for every character whose box may reach into x0..x1 (left edge from
  // x0 - widest to x1), until it answers true; answers whether one did.
  template <typename Visit>
  bool any_near(double x0, double x1, Visit&& visit) const {
    auto at = std::lower_bound(chars.begin(), chars.end(), x0 - widest,
                               [](const PlacedChar* c, double x) { return c->box.x0 < x; });
    for (; at != chars.end() && (*at)->box.x0 <= x1; ++at) {
      if (visit(**at)) return true;
    }
    return false;
  }
};

double centre(float low, float high) { return (static_cast<double>(low) + high) / 2; }

std::vector<RedactArea> still_readable(std::span<const RedactArea> areas, const PagesText& pages) {
  std::map<std::uint32_t, SortedChars> sorted;
  for (const auto& [page, chars] : pages) sorted.emplace(page, SortedChars(chars));
  std::vector<RedactArea> readable;
  for (const RedactArea& area : areas) {
    redact::Area r = normalize_rect(area.rect);
    widen(r.x0, r.x1);
    widen(r.y0, r.y1);
    const bool found = sorted.at(area.page_index).any_near(r.x0, r.x1, [&](const PlacedChar& c) {
      const double x = centre(c.box.x0, c.box.x1), y = centre(c.box.y0, c.box.y1);
      return r.x0 < x && x < r.x1 && r.y0 < y && y < r.y1;
    });
    if (found) readable.push_back(area);
  }
  return readable;
}

// A character whose box lies wholly outside the areas of its page must still be there, the same
// character within this much of each edge.
constexpr double kSamePlace = 0.5;

bool held(const std::vector<PlacedChar>& before, const std::vector<PlacedChar>& after,
          std::span<const redact::Area> areas) {
  // The characters before that an area reaches into are not judged.
  const SortedChars sorted(before);
  std::vector<bool> under(before.size(), false);
  for (const redact::Area& a : areas) {
    sorted.any_near(a.x0, a.x1, [&](const PlacedChar& c) {
      if (c.box.x0 < a.x1 && a.x0 < c.box.x1 && c.box.y0 < a.y1 && a.y0 < c.box.y1)
        under[static_cast<std::size_t>(&c - before.data())] = true;
      return false;
    });
  }
  // The characters after, by code and left edge, each matched once.
  std::map<char32_t, std::vector<std::pair<util::Rect, bool>>> left;
  for (const PlacedChar& c : after) left[c.code].push_back({c.box, false});
  for (auto& [code, boxes] : left) {
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.first.x0 < b.first.x0; });
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (under[i]) continue;
    const PlacedChar& c = before[i];
    auto found = left.find(c.code);
    if (found == left.end()) return false;
    auto& boxes = found->second;
    auto at = std::lower_bound(boxes.begin(), boxes.end(), c.box.x0 - kSamePlace,
                               [](const auto& entry, double x) { return entry.first.x0 < x; });
    bool matched = false;
    for (; at != boxes.end() && at->first.x0 <= c.box.x0 + kSamePlace; ++at) {
      const util::Rect& b = at->first;
      if (at->second || std::abs(b.y0 - c.box.y0) > kSamePlace || std::abs(b.x1 - c.box.x1) > kSamePlace ||
          std::abs(b.y1 - c.box.y1) > kSamePlace)
        continue;
      at->second = matched = true;
      break;
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

std::expected<std::vector<RedactArea>, session::SessionError> find_still_readable_areas(
    const engine::TextEngine& engine, session::Handle handle, std::span<const RedactArea> areas) {
  auto pages = read_pages_text(engine, handle, areas);
  if (!pages) return std::unexpected(std::move(pages.error()));
  return still_readable(areas, *pages);
}

std::expected<RedactionCheck, session::SessionError> check_redaction(const engine::TextEngine& engine,
                                                                     session::Handle handle,
                                                                     std::span<const RedactArea> areas,
                                                                     const PagesText& before) {
  auto after = read_pages_text(engine, handle, areas);
  if (!after) return std::unexpected(std::move(after.error()));
  RedactionCheck check;
  check.still_readable = still_readable(areas, *after);
  std::map<std::uint32_t, std::vector<redact::Area>> by_page;
  for (const RedactArea& area : areas) by_page[area.page_index].push_back(normalize_rect(area.rect));
  for (const auto& [page, page_areas] : by_page) {
    auto was = before.find(page);
    if (was == before.end() || !held(was->second, after->at(page), page_areas)) check.changed_outside.push_back(page);
  }
  return check;
}

std::vector<redact::PageArea> page_areas(std::span<const RedactArea> areas) {
  std::vector<redact::PageArea> out;
  out.reserve(areas.size());
  for (const RedactArea& area : areas) out.push_back({area.page_index, normalize_rect(area.rect)});
  return out;
}

std::expected<void, session::SessionError> check_redact_area_count(std::size_t count) {
  if (count <= kMaxRedactAreas) return {};
  return std::unexpected(session::SessionError::doc("cannot redact " + util::format_uint(count) +
                                                    " areas at once: at most " + util::format_uint(kMaxRedactAreas) +
                                                    " areas are supported"));
}

std::expected<session::DocInfo, session::SessionError> redact_areas(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    std::span<const RedactArea> areas,
                                                                    const Fill& fill) {
  if (auto count = check_redact_area_count(areas.size()); !count) return std::unexpected(std::move(count.error()));
  return session::edit_document(
      state, handle,
      [&](doc::DocModel& model) -> std::expected<std::uint64_t, redact::RedactError> {
        return redact::redact_areas(model, page_areas(areas), fill);
      },
      session::kFullRewrite);
}

std::expected<session::DocInfo, session::SessionError> redact_page(session::SessionState& state, session::Handle handle,
                                                                   std::uint32_t page_index, const redact::Area& rect,
                                                                   const Fill& fill) {
  return session::edit_document(
      state, handle,
      [&](doc::DocModel& model) -> std::expected<std::uint64_t, redact::RedactError> {
        return redact::redact_area(model, page_index, rect, fill);
      },
      session::kFullRewrite);
}

}  // namespace vellum::services
