#pragma once
// Page-level edits of an open document (count, delete, rotate, crop, reorder, insert a blank
// page, duplicate) and the page geometry other layers read (effective MediaBox, rotation,
// visible box).
//
// Every operation works on the caller's DocModel in memory and saves nothing. Pages are named
// by zero-based index into the page list as it stands at the call. An edit that fails keeps
// the objects it wrote before the failure (nothing is rolled back); page objects are never
// removed from the object table. Every walk up through "Parent" visits at most
// kMaxPageTreeLevels nodes, each once, so looping trees end.
//
// Linking a new page into the tree (inserting a blank page, duplicating) puts it beside its
// reference page in the same parent and raises Count up the tree. Its errors: NoPagesRoot when
// the reference page has no reference Parent, the parent has no usable Kids or Kids lacks the
// reference page; Load or NotADictionary for the pages, the parent, an indirect Kids array or an
// ancestor.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/util/page_frame.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::doc {

using util::Rect;  // [x0, y0, x1, y1] in user-space points

// The page object of a zero-based index. Errors: PageOutOfRange { index, page count } when the
// page list has no such page; Load when its object is missing; NotADictionary(page).
std::expected<ObjectRef, DocError> doc_page_lookup(const DocModel& model, std::uint32_t index);

// The number of pages in the page list. Errors: NoPages when there are none.
std::expected<std::uint32_t, DocError> doc_page_count(const DocModel& model);

// Takes the page out of its parent's Kids (every occurrence) and lowers Count on the parent and
// each ancestor. The page object stays in the table, unreachable.
// Errors: NoPages when the document has fewer than two pages (the last page is never deleted);
// page lookup errors; NoPagesRoot when the page has no reference Parent; Load or NotADictionary
// for the parent, an ancestor or an indirect Kids array.
std::expected<void, DocError> doc_delete_page(DocModel& model, std::uint32_t index);

// Adds delta to the page's effective rotation (page_rotation) and stores the result, in
// 0..270, as the page's own Rotate. Errors: BadRotation when delta is not a multiple of 90
// (checked first; nothing changes); page lookup errors.
std::expected<void, DocError> doc_rotate_page(DocModel& model, std::uint32_t index, std::int32_t delta);

// Sets the page's own CropBox to the rectangle as given (four reals). Errors: page lookup errors.
std::expected<void, DocError> doc_set_crop_box(DocModel& model, std::uint32_t index, Rect rect);

// Crops to a rectangle given in the page as displayed (after its rotation, origin at the lower
// left of the visible box: page_frame's displayed space), clipped to the visible box. Errors: CropOutsidePage when less
// than one point square of it lies on the page; page lookup errors.
std::expected<void, DocError> doc_crop_page(DocModel& model, std::uint32_t index, Rect rect);

// Puts the pages in a new order: order[k] is the old index of the page that becomes page k.
// The tree becomes one level deep under the root Pages node; each page first receives its own
// copy of every inherited attribute (Resources, MediaBox, CropBox, Rotate) it lacked.
// Errors: BadPermutation { order size, page count } unless order holds each index exactly once;
// NoPagesRoot when the trailer's Root or the catalog's Pages is not a reference; Load or
// NotADictionary for the catalog, the root node or a page.
std::expected<void, DocError> doc_reorder_pages(DocModel& model, std::span<const std::uint32_t> order);

// Inserts an empty page (the reference page's MediaBox, CropBox and rotation, empty Resources,
// no Contents) before or after the page; answers the new page's index.
// Errors: page lookup errors; those of linking a new page into the tree.
std::expected<std::uint32_t, DocError> doc_insert_blank_page(DocModel& model, std::uint32_t index, bool after);

// Makes an independent copy of the page right after it and answers its index (index + 1). The
// copy shares Resources, and has its own content streams, annotations (references between the
// page's annotations point to the copies) and appearance streams; its widgets become new form
// fields named "<name>_2", "<name>_3", ..., unique against every full field name.
// Errors: page lookup errors; Load or NotADictionary for contents, a field, a widget, a field's
// parent or its Kids; those of linking a new page into the tree.
std::expected<std::uint32_t, DocError> doc_duplicate_page(DocModel& model, std::uint32_t index);

// --- geometry --------------------------------------------------------------------------------

// The effective MediaBox as written; [0 0 612 792] when it is missing or malformed.
// Errors: page lookup errors; Load or NotADictionary for an ancestor.
std::expected<Rect, DocError> doc_page_media_box(const DocModel& model, std::uint32_t index);

// The effective rotation, one of 0, 90, 180, 270 (a stored value rounded down to a multiple of
// 90; a missing or non-integer Rotate is 0). Errors: page lookup errors.
std::expected<std::int64_t, DocError> page_rotation(const DocModel& model, std::uint32_t index);

// The normalised intersection of the CropBox with the MediaBox, or the MediaBox when there is
// no CropBox or the intersection is under one point wide or high. Errors: those of
// doc_page_media_box.
std::expected<Rect, DocError> page_visible_box(const DocModel& model, std::uint32_t index);

// How the page is shown: page_rotation and page_visible_box as one frame, which converts
// between user space and the displayed page. Errors: those of page_visible_box.
std::expected<util::PageFrame, DocError> page_frame(const DocModel& model, std::uint32_t index);

// page_frame of every page of the page list, in one walk of the list (page_frame of each index
// walks it once per page); nothing for a page whose object, or an ancestor holding its
// MediaBox, cannot be read as a dictionary.
std::vector<std::optional<util::PageFrame>> page_frames(const DocModel& model);

// The frame a renderer shows for every page of the page list, with the inherited boxes and
// rotation read as renderers read them; nothing for a page where readers may differ (a box
// that is not four plain numbers, is empty or huge, a crop leaving under a point, a Rotate
// that is not a whole number or turns back short of a quarter, an odd page tree above it), so
// that the renderer is asked for that page alone.
// skips, when given, is told what the walk of the page list left out (pdf::PageTreeSkips).
std::vector<std::optional<util::PageFrame>> shown_page_frames(const DocModel& model,
                                                              pdf::PageTreeSkips* skips = nullptr);

// Makes the page tree one that every reader walks alike, for a tree the page list walks short
// of other readers (pdf::PageTreeSkips: a Pages node deeper than kMaxPageTreeLevels levels, a
// page listed again). The pages other readers find, walking down as deep as the tree goes (each
// Pages node once, so loops end; a page each time it is listed), become the root Pages node's
// Kids in that order, with Count their number; each takes Parent the root and the inherited
// attributes (Resources, MediaBox, CropBox, Rotate) it lacked, as its nearest ancestor holds
// them; a page listed again is a copy of the page as a new object of its own. The nodes in
// between are left unreachable. Answers the number of pages. Errors: NoPagesRoot when the
// trailer's Root or the catalog's Pages is not a reference; Load or NotADictionary for the
// catalog or the root node.
std::expected<std::uint32_t, DocError> doc_rebuild_page_tree(DocModel& model);

}  // namespace vellum::doc
