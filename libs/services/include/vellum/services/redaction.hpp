#pragma once
// Redaction in the session: the scan that proposes what to redact (the sensitive-data detectors
// and the user's own words over every page's text), the two edits that redact areas for good
// (a full rewrite, so no earlier revision of the content stays in the file), and the check that
// reads the result back and names every area under which a character can still be read.
//
// The scan and the check go through the engine alone: no session lock, no document table (an
// unknown handle is the engine's error). The edits run the edit sequence.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/redact/filter.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::services {

// The detectors in the order the page lists them, and the user's own words.
enum class RedactionCategory { Email, Phone, Ssn, Card, Iban, Term };

struct ScanForRedactionRequest {
  session::Handle handle = 0;
  std::vector<RedactionCategory> categories;
  std::vector<std::string> terms;  // trimmed; blank ones are dropped
  bool match_case = false;         // the terms only
  bool whole_word = false;
};

struct RedactionCandidate {
  RedactionCategory category = RedactionCategory::Term;
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;      // inclusive
  std::vector<util::Rect> quads;   // user space, one per line piece; never empty
  std::string context_before;
  std::string context_match;
  std::string context_after;
};

struct RedactionScanResult {
  std::vector<RedactionCandidate> candidates;
  std::uint32_t page_count = 0;
  std::vector<std::uint32_t> pages_without_text;
  bool truncated = false;
};

struct RedactArea {
  std::uint32_t page_index = 0;
  util::Rect rect;  // corners in any order, user space
  friend bool operator==(const RedactArea&, const RedactArea&) = default;
};

using Fill = std::array<float, 3>;
inline constexpr Fill kWhiteFill{1, 1, 1};

struct RedactAreasRequest {
  session::Handle handle = 0;
  std::vector<RedactArea> areas;
  std::optional<Fill> color;  // white when absent
};

struct RedactPageRequest {
  session::Handle handle = 0;
  std::uint32_t page_index = 0;
  util::Rect rect;
  std::optional<Fill> color;
};

struct RedactAreasResult {
  session::DocInfo document;
  std::uint64_t redacted = 0;             // the number of areas requested
  std::vector<RedactArea> still_readable;  // as requested, in request order
  std::vector<std::uint32_t> changed_outside;  // pages whose text outside the areas changed, ascending
};

// The scan stops once this many candidates are made and one more is found.
inline constexpr std::size_t kMaxRedactionCandidates = 2000;

// Candidates page by page, within a page by start, none sharing a character. A page whose
// characters cannot be read, or that holds only white space, is listed without text. Errors:
// Engine for the page count, a page's character boxes or its frame.
std::expected<RedactionScanResult, session::SessionError> scan_for_redaction(const engine::TextEngine& engine,
                                                                             const engine::DocumentEngine& documents,
                                                                             const ScanForRedactionRequest& request);

// The rectangle in double precision, smaller x and y first; where one value of a pair is not a
// number, the other stands for both.
redact::Area normalize_rect(const util::Rect& rect);
// The areas as the redaction takes them, each normalised, in request order.
std::vector<redact::PageArea> page_areas(std::span<const RedactArea> areas);

// The areas, as requested and in request order, that still hold strictly inside them (each
// side widened to 1 pt where it is shorter, so a flat area still tests what it crosses) the
// centre of a character other than white space. Each page's characters and boxes are read
// once. Errors: Engine.
std::expected<std::vector<RedactArea>, session::SessionError> find_still_readable_areas(
    const engine::TextEngine& engine, session::Handle handle, std::span<const RedactArea> areas);

// A character other than white space on a page, with its box (user space, normalised).
struct PlacedChar {
  char32_t code = 0;
  util::Rect box;
};
// Such characters of pages, by page index.
using PagesText = std::map<std::uint32_t, std::vector<PlacedChar>>;

// The characters of the pages the areas name, each page read once. Errors: Engine.
std::expected<PagesText, session::SessionError> read_pages_text(const engine::TextEngine& engine,
                                                                session::Handle handle,
                                                                std::span<const RedactArea> areas);

// The read-back check of a redaction, proving both halves: the areas that still hold a character
// (as find_still_readable_areas answers them), and the pages on which a character that lay
// wholly outside every area of its page before (before, read from the document as it was) is
// gone or has moved by more than half a point.
struct RedactionCheck {
  std::vector<RedactArea> still_readable;
  std::vector<std::uint32_t> changed_outside;  // ascending
};
// Each page's characters and boxes are read once. Errors: Engine.
std::expected<RedactionCheck, session::SessionError> check_redaction(const engine::TextEngine& engine,
                                                                     session::Handle handle,
                                                                     std::span<const RedactArea> areas,
                                                                     const PagesText& before);

// One call redacts at most this many areas; the work grows with their number, not its square.
inline constexpr std::size_t kMaxRedactAreas = 100'000;
// Doc "cannot redact N areas at once: at most 100000 areas are supported" above the limit.
std::expected<void, session::SessionError> check_redact_area_count(std::size_t count);

// Redacts the areas (each normalised), every page's areas in one pass, and commits a full
// rewrite. Errors: Doc past kMaxRedactAreas; UnknownHandle; Doc with the redaction's text (an area that
// is no finite rectangle, a page out of range, content that cannot be decoded); Io; the
// commit's. A failure leaves the document, its history and its handle as they were.
std::expected<session::DocInfo, session::SessionError> redact_areas(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    std::span<const RedactArea> areas,
                                                                    const Fill& fill);
// One area of one page, the same way.
std::expected<session::DocInfo, session::SessionError> redact_page(session::SessionState& state, session::Handle handle,
                                                                   std::uint32_t page_index, const redact::Area& rect,
                                                                   const Fill& fill);

}  // namespace vellum::services
