#pragma once
// What a page draws: reading its content streams, replacing them, drawing new content on top,
// and appending an invisible text layer. Writers of content (text editing, redaction, stamps,
// flattening, OCR) build the bytes themselves and hand them over here.
//
// Pages are named by zero-based index. Every operation answers PageOutOfRange {index,
// page_count} for an index with no page, Load for a page object (or any object it reaches)
// that cannot be fetched, and NotADictionary (the page) for a page that is not a dictionary.
// The changing operations write the page only at their end: a failure leaves the page as it
// was (streams added before it stay in the model, unreferenced). Streams made here hold only
// Length and their data unfiltered. Saving is the caller's business.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"

namespace vellum::doc {

// The page's content, decoded and joined with one blank between streams (empty without
// content). Contents may be a stream reference, an array of them, or a reference to such an
// array. A stream whose filters cannot be decoded gives its stored bytes.
// Errors: PageOutOfRange; Load; NotADictionary (the page, or a Contents entry that is not a
// stream).
std::expected<pdf::Bytes, DocError> doc_page_content(const DocModel& model, std::uint32_t page_index);
// The same, the page found in a lookup taken from this model.
std::expected<pdf::Bytes, DocError> doc_page_content(const DocModel& model, const PageLookup& pages,
                                                     std::uint32_t page_index);

// The page's content streams in drawing order (what doc_page_content decodes), for a caller that
// must tell data its filters decode from stored bytes they cannot. Errors: PageOutOfRange; Load;
// NotADictionary (the page).
std::expected<std::vector<ObjectRef>, DocError> doc_page_content_streams(const DocModel& model,
                                                                         std::uint32_t page_index);
// The same, the page found in a lookup taken from this model.
std::expected<std::vector<ObjectRef>, DocError> doc_page_content_streams(const DocModel& model, const PageLookup& pages,
                                                                         std::uint32_t page_index);

// The page draws only the new bytes (one new stream). The old streams stay in the model until
// a full rewrite drops them. Errors: PageOutOfRange; Load; NotADictionary (the page).
std::expected<void, DocError> doc_replace_page_content(DocModel& model, std::uint32_t page_index,
                                                       std::span<const std::uint8_t> content);
std::expected<void, DocError> doc_replace_page_content(DocModel& model, const PageLookup& pages,
                                                       std::uint32_t page_index, std::span<const std::uint8_t> content);

// Draws the new bytes after the old content, which is wrapped in q ... Q so it leaves no
// graphics state behind: Contents becomes [q-stream, old streams..., "\nQ\n" + content]. The
// old streams are shared, never copied; the new bytes must set up every state they rely on.
// Errors: PageOutOfRange; Load; NotADictionary (the page).
std::expected<void, DocError> doc_overlay_page_content(DocModel& model, std::uint32_t page_index,
                                                       std::span<const std::uint8_t> content);

// A font the text layer names, by its resource name (bytes) and object.
struct LayerFont {
  std::string name;
  ObjectRef font;
};

// Draws the caller's content stream after the old content and sets each font in the page's
// Font resources, replacing an entry of the same name. Old content is wrapped in q ... Q (a
// "q\n" stream before it, a "\nQ\n" stream after it), so the layer is drawn in the page's own
// space whatever state the old content leaves; a page without content gets the stream alone,
// and the caller's stream is never changed. The page ends up
// with its own copy of Resources and Font (a page that shared or inherited them keeps every
// entry, and other pages are left alone). Errors: PageOutOfRange; Load; NotADictionary (the
// page, or a Resources or Font reference that is not a dictionary).
std::expected<void, DocError> doc_add_ocr_text_layer(DocModel& model, std::uint32_t page_index, ObjectRef stream,
                                                     std::span<const LayerFont> fonts);

}  // namespace vellum::doc
