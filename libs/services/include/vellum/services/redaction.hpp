#pragma once
// Redaction in the session: the scan that proposes what to redact (the sensitive-data detectors
// and the user's own words over every page's text as it shows, annotations included), the two
// edits that redact areas for good (a full rewrite, so no earlier revision of the content stays
// in the file), and the check that reads the result back against the document as it was: what
// can still be read under the areas, and the pages on which something outside them changed.
//
// The scan and the check go through the engine alone: no session lock, no document table (an
// unknown handle is the engine's error). The edits run the edit sequence.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/redact/annotations.hpp"
#include "vellum/redact/filter.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/session/page_gate.hpp"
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
  std::uint32_t char_end = 0;     // inclusive
  std::vector<util::Rect> quads;  // user space, one per line piece; never empty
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

// Content beside the areas that the redaction could not cut at their edges and took out
// whole: an image it cannot redact sample by sample, samples of a coarse image reaching beyond
// an area, a text show whose glyph widths are unknown, a form too deep to redact inside, a soft
// mask it cannot redact.
struct RemovedWhole {
  std::uint32_t page_index = 0;
  redact::WholeRemoval kind = redact::WholeRemoval::Image;
  friend bool operator==(const RemovedWhole&, const RemovedWhole&) = default;
};

struct RedactAreasResult {
  session::DocInfo document;
  std::uint64_t redacted = 0;                  // the number of areas requested
  std::vector<RedactArea> still_readable;      // as requested, in request order
  std::vector<std::uint32_t> changed_outside;  // pages whose text or drawing outside the areas changed, ascending
  // What the redaction took out whole beside the areas, by page, then kind, each once: it says
  // why, and it may be so where the drawing shows no change (content clipped away there).
  std::vector<RemovedWhole> removed_whole;
};

// What redact_page_cmd answers: the new document's DocInfo, its keys where they always were,
// and what the read-back check found.
struct RedactPageResult {
  session::DocInfo document;
  std::vector<RedactArea> still_readable;
  std::vector<std::uint32_t> changed_outside;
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

// The document as it is before a redaction, for the check that reads the redacted file back:
// the open document's bytes (shared, not copied), taken before the edit and opened in an engine
// document of their own once it is committed (so the new document's handle is the one the
// redaction alone would give). Errors: UnknownHandle.
std::expected<pdf::FileBytes, session::SessionError> redaction_baseline(session::SessionState& state,
                                                                        session::Handle handle);
// The baseline opened in the engine, its pages gated as every document of the session is;
// released (the document, then its gate) when it goes.
struct OpenedBaseline {
  OpenedBaseline(const engine::DocumentEngine& engine, session::GatedOpen opened)
      : gate(std::move(opened.gate)), document(engine, opened.handle) {}
  std::shared_ptr<const session::DecodingGate> gate;
  engine::TemporaryDocument document;
};
// Errors: Engine.
std::expected<std::unique_ptr<OpenedBaseline>, session::SessionError> open_redaction_baseline(
    session::SessionState& state, const pdf::FileBytes& bytes);

// The read-back check of a redaction, proving both halves page by page, each page read before
// and after (the next kCheckReadAhead read meanwhile), compared and dropped:
// - nothing under the areas can be read: the areas that still hold a character (as
//   find_still_readable_areas answers them, annotation text included), and those whose words
//   (what lay under them, where it shows nowhere else on the page) a text show or an
//   annotation's text of the written file still holds;
// - nothing outside the areas changed: the pages on which a character that lay outside every
//   area (by its tight box, the extent of its glyph; a turned glyph by its own box along its
//   axes) is gone or has moved by more than half a point, or whose drawing at kCheckDpi differs beyond antialiasing
//   anywhere but in the areas widened by kCheckMarginPixels.
// It holds the redacted file to what the engine reads and draws, not to how the redaction cut.
struct RedactionCheck {
  std::vector<RedactArea> still_readable;      // as requested, in request order
  std::vector<std::uint32_t> changed_outside;  // ascending
};

// The resolution the pages with areas are drawn at for the check: a glyph is a few pixels.
inline constexpr float kCheckDpi = 72;
// Pixels of each side of an area that may change with it: antialiasing along its edges.
inline constexpr int kCheckMarginPixels = 3;
// A pixel changed when a channel lies by more than this outside the values the other drawing
// holds within kCheckShiftPixels of it (glyphs after a cut may land a fraction of a pixel over);
// a page, when more pixels than kCheckNoisePixels did outside the areas (a few may where glyphs
// that overlap blend anew).
inline constexpr int kCheckPixelTolerance = 48;
inline constexpr std::size_t kCheckShiftPixels = 1;
inline constexpr std::size_t kCheckNoisePixels = 8;
// How far inside an area the points of a turned glyph that tell it lies under the area must be
// for the check to find it there (points): the engine's reading of its metrics and the filter's
// differ by rounding.
inline constexpr double kTurnedSlack = 0.05;
// Words shorter than this are common enough to show up in any show string: not looked for.
inline constexpr std::size_t kMinCheckedWordChars = 3;
// How many pages the check reads ahead of the one it compares (each page's text as it was and as
// it is now): enough to keep the render thread busy, few enough that memory stays that of a page.
inline constexpr std::size_t kCheckReadAhead = 2;
// The engine keeps what it parsed of each page read until the document is read afresh, which it
// does itself only every few hundred pages. The check has both documents read afresh once a
// stretch of pages is read (an eighth of the pages it reads, kCheckRenewalsPerDocument stretches,
// at least kCheckLeastRenewalPages), at the first page after it that names none of the fonts and
// forms the pages read since did: pages with objects of their own let what went before go, while
// pages that share their fonts are never made to parse them again. Stretches of
// kCheckMostRenewalPages or more are left to the engine's own renewal.
inline constexpr std::size_t kCheckRenewalsPerDocument = 8;
inline constexpr std::size_t kCheckLeastRenewalPages = 16;
inline constexpr std::size_t kCheckMostRenewalPages = 256;
// How deep the check follows forms, patterns, soft masks and glyph procedures for the text they
// show.
inline constexpr int kMaxCheckedContentDepth = 32;

// before: the document as it was (open_redaction_baseline, or the bytes the redaction read);
// after and written: the redacted file in the engine and as a model. Errors: Engine.
std::expected<RedactionCheck, session::SessionError> check_redaction(const engine::PdfEngine& engine,
                                                                     engine::DocumentHandle before,
                                                                     engine::DocumentHandle after,
                                                                     const doc::DocModel& written,
                                                                     std::span<const RedactArea> areas);

// The words under the areas on the pages where an area meets an annotation, as the engine
// shows those pages now: what the redaction takes out of the text those annotations hold
// beside their appearances. Errors: Engine.
std::expected<redact::PageWords, session::SessionError> annotation_words(const engine::TextEngine& engine,
                                                                         session::Handle handle,
                                                                         const doc::DocModel& model,
                                                                         std::span<const RedactArea> areas);

// What the session's redaction edits do to the model: redact_areas over the areas (each
// normalised), then the text entries of the annotations it kept over them given back without
// the words. Answers what redact_areas_reporting tells, what went whole as RemovedWhole.
struct ModelRedaction {
  std::uint64_t count = 0;
  std::vector<RemovedWhole> removed_whole;  // by page, then kind; each once
};
std::expected<ModelRedaction, redact::RedactError> redact_model_areas(doc::DocModel& model,
                                                                      std::span<const RedactArea> areas,
                                                                      const Fill& fill, const redact::PageWords& words);

// One call redacts at most this many areas; the work grows with their number, not its square.
inline constexpr std::size_t kMaxRedactAreas = 100'000;
// Doc "cannot redact N areas at once: at most 100000 areas are supported" above the limit.
std::expected<void, session::SessionError> check_redact_area_count(std::size_t count);

// Redacts the areas (each normalised), every page's areas in one pass, and commits a full
// rewrite; annotations over them keep their text without the words under the areas (read
// through the engine first). Errors: Doc past kMaxRedactAreas; UnknownHandle; Doc with the redaction's text (an area
// that is no finite rectangle, a page out of range, content that cannot be decoded); Io; the commit's. A failure leaves
// the document, its history and its handle as they were.
std::expected<session::DocInfo, session::SessionError> redact_areas(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    std::span<const RedactArea> areas,
                                                                    const Fill& fill);
// One area of one page, the same way.
std::expected<session::DocInfo, session::SessionError> redact_page(session::SessionState& state, session::Handle handle,
                                                                   std::uint32_t page_index, const redact::Area& rect,
                                                                   const Fill& fill);

// A redaction of the areas read back: the document's bytes as they are now kept for the check,
// the redaction committed, then check_redaction of the written file against them, beside what
// the redaction told it took out whole. A check that cannot run proves nothing: every area is
// then answered as still readable and every page they are on as changed outside them (the
// redaction stays committed). Errors: those of redact_areas, and UnknownHandle before
// anything changes.
std::expected<RedactAreasResult, session::SessionError> redact_and_check(session::SessionState& state,
                                                                         session::Handle handle,
                                                                         std::span<const RedactArea> areas,
                                                                         const Fill& fill);

}  // namespace vellum::services
