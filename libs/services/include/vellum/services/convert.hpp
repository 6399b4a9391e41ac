#pragma once
// Document text, export and conversion: the whole document's plain text (and its plain Markdown
// form), Markdown from the layout analysis, whether a document has any text, the layout the
// Word, spreadsheet and Markdown exports share, page images, and a new PDF from picture files.
//
// Everything here reads an open document through the engine by its handle alone: no session
// lock, no document table, nothing changed (an unknown handle is the engine's error). Nothing is
// written to disk here; the command layer writes what these answer. The exports write what the
// pages show: their text and layouts are the engine's shown_page_chars and shown_page_layout,
// so text drawn by annotations (form values, notes) is in them, and has-text reads the same.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/convert/from_images.hpp"
#include "vellum/convert/layout.hpp"
#include "vellum/convert/raster.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/error.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::services {

using convert::ImagePageSize;
using convert::PageImageFormat;

// The pages' texts, each followed by a line feed, with "\f\n" between pages; pages without text
// add nothing. A carriage return and line feed are one break, a lone carriage return is a line
// feed. Errors: Engine.
std::expected<std::string, session::SessionError> document_text(const engine::PdfEngine& engine,
                                                                engine::DocumentHandle handle);
// The same text as plain Markdown: lines joined with a hard break ("  \n"), pages with
// "\n---\n\n". Errors: Engine.
std::expected<std::string, session::SessionError> document_markdown_text(const engine::PdfEngine& engine,
                                                                         engine::DocumentHandle handle);
// Markdown from the layout, or the plain Markdown text when it holds nothing but white space.
std::expected<std::string, session::SessionError> export_markdown(const engine::PdfEngine& engine,
                                                                  engine::DocumentHandle handle);
// What a text or Markdown export answers for a document whose text is blank (a scan, a
// drawing): nothing is written.
inline constexpr std::string_view kNoTextToExport = "there is no text in this file to export — a scan needs OCR first";

// True at the first character that is not white space, a control character or U+FEFF.
std::expected<bool, session::SessionError> document_has_text(const engine::PdfEngine& engine,
                                                             engine::DocumentHandle handle);

// The layout of every page, analysed together. Each page is taken into its displayed frame as
// its layout arrives (its pictures encoded then), so a document's decoded pictures are never
// held at once. Errors: Engine (the first page whose layout fails).
std::expected<convert::DocumentLayout, session::SessionError> page_layout(const engine::PdfEngine& engine,
                                                                          engine::DocumentHandle handle);

// The DOCX package. Errors: Engine, Doc (the writer's text).
std::expected<session::Bytes, session::SessionError> export_docx(const engine::PdfEngine& engine,
                                                                 engine::DocumentHandle handle);
// The XLSX package, or nothing when no sheet results ("there is nothing to export": no table by
// tables, no text by pages). Errors: Engine, Doc.
std::expected<std::optional<session::Bytes>, session::SessionError> export_xlsx(const engine::PdfEngine& engine,
                                                                                engine::DocumentHandle handle,
                                                                                bool by_pages);

inline constexpr std::uint32_t kMinImageDpi = 36;
inline constexpr std::uint32_t kMaxImageDpi = 600;

// One page as a PNG or JPEG file: the dpi held within 36..600, rendered afresh (not through the
// viewer's cache) round(dpi x width / 72) pixels wide, the clamped dpi recorded in the file.
// Errors: Engine (also "no page 4" for an index past the end), Doc "could not encode the page
// image".
std::expected<session::Bytes, session::SessionError> export_page_image(const engine::PdfEngine& engine,
                                                                       engine::DocumentHandle handle,
                                                                       std::uint32_t page_index, std::uint32_t dpi,
                                                                       PageImageFormat format);

// "<stem>-page-<n>.<png|jpg>", n from 1, zero-padded to the digits of the page count (at least 2).
std::string page_image_file_name(const std::string& stem, std::uint32_t page_index, std::uint32_t page_count,
                                 PageImageFormat format);

// A new PDF of the pictures, one page each. Errors: Doc (the writer's text).
std::expected<session::Bytes, session::SessionError> images_to_pdf_bytes(std::span<const session::Bytes> pictures,
                                                                         float margin, ImagePageSize page_size);

}  // namespace vellum::services
