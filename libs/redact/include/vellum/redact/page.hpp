#pragma once
// Area redaction of a page: everything one rectangle covers is removed from the page for good
// and an opaque box of the chosen colour is painted over the place. Covered glyphs, paths (or
// the covered part of them) and XObject draws leave the page's content, inline images lose
// their covered samples; XObjects covered in part are redacted inside as new objects (forms
// filtered, image samples overwritten), as are the soft-mask groups, tiling pattern cells and
// Type3 glyph procedures the areas reach, and those that cannot be go from the page whole (which
// redact_areas_reporting tells); annotations over the area go with what hangs on them; the
// page's pictures of itself (Thumb, PieceInfo, the XMP thumbnails) go; and resource entries
// nothing draws any more are dropped, so that a full rewrite leaves what was taken out behind.
//
// Ownership: changes the model in memory only; saving (a full rewrite) is the caller's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/redact/error.hpp"
#include "vellum/redact/filter.hpp"

namespace vellum::redact {

// Components from 0 to 1.
using Fill = std::array<float, 3>;

// The area with its smaller x and y first; where one value of a pair is not a number, the
// other stands for both.
Area normalised_area(const Area& area);

// Redacts one area (in the page's user space, corners in any order) of the zero-based page and
// answers the number of content operations removed or rewritten (on the page, inside replaced
// forms, and removed draws). Errors: NotFinite for an area that is not a finite rectangle,
// before anything changes; Doc (a page past the end, an object that cannot be read, ...);
// Decode for content that cannot be decoded or parsed. On an error, objects already added stay
// in the model but the page's content is as it was.
std::expected<std::uint64_t, RedactError> redact_area(doc::DocModel& model, std::uint32_t page_index, Area area,
                                                      const Fill& fill);

// One area of one page (zero-based), in the page's user space.
struct PageArea {
  std::uint32_t page_index = 0;
  Area area;
};

// Redacts many areas at once, as redact_area does each, and answers the sum of the counts. The
// areas of one page go in one pass over its content, so a page is read, filtered and written
// once whatever number of areas it has; the cover boxes are painted in the order given. Errors
// as for redact_area; NotFinite for any area comes before anything changes.
std::expected<std::uint64_t, RedactError> redact_areas(doc::DocModel& model, std::span<const PageArea> areas,
                                                       const Fill& fill);

// Content that a redaction could not cut to the areas and took out whole, part of it lying
// outside them: an image whose samples it cannot overwrite, a text show in a font whose widths
// are unknown, a form too deep to redact inside, a soft mask it cannot redact.
struct WholeRemovalOnPage {
  std::uint32_t page_index = 0;
  WholeRemoval kind = WholeRemoval::Image;
  friend bool operator==(const WholeRemovalOnPage&, const WholeRemovalOnPage&) = default;
};

struct RedactionReport {
  std::uint64_t count = 0;                        // as redact_areas answers it
  std::vector<WholeRemovalOnPage> removed_whole;  // by page, in the order they were met
};

// The pages of one call are filtered this many at a time, on up to kFilterThreads threads side
// by side (the calling one among them), and then written one after the other in their order.
inline constexpr std::size_t kFilterBatchPages = 16;
inline constexpr std::size_t kFilterThreads = 4;

// redact_areas, telling also what went whole beyond the areas.
std::expected<RedactionReport, RedactError> redact_areas_reporting(doc::DocModel& model,
                                                                   std::span<const PageArea> areas, const Fill& fill);

}  // namespace vellum::redact
