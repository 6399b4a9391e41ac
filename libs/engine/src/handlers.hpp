#pragma once
// The page handlers, each run on the render thread inside the engine's frame (document map
// locked for the whole task, UnknownHandle for a handle that is not open). EngineHandle hands
// each to the render thread in one line (handle.cpp).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine_state.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::engine {

// The bitmap size for a page of w x h points asked at requested_width pixels: the width is
// limited so that width * width * aspect stays within 64,000,000 pixels.
struct BitmapSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
BitmapSize bitmap_size(float page_width, float page_height, std::uint32_t requested_width);

EngineResult<RenderedPage> render_page(Engine& engine, DocumentHandle handle, std::uint32_t page, std::uint32_t width);
// Through the render cache: a bitmap it holds, or a new one it then keeps.
// The page loaded into the page cache unless it is there already; nothing when it cannot be.
void prepare_page(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<SharedPage> render_cached(Engine& engine, DocumentHandle handle, std::uint32_t page, std::uint32_t width);
EngineResult<std::vector<char32_t>> page_chars(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<std::vector<CharBox>> char_boxes(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<PageText> page_text(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<PageLayout> page_layout(Engine& engine, DocumentHandle handle, std::uint32_t page);
// The page as it shows: its content with the appearances of the annotations it shows drawn in
// (shown_page.cpp).
EngineResult<std::vector<char32_t>> shown_page_chars(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<PageLayout> shown_page_layout(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<PageText> shown_page_text(Engine& engine, DocumentHandle handle, std::uint32_t page);
// What the annotations of a loaded page show, as text of its own (indices from 0) with the boxes
// asked for; nothing when they show no text. Read after the page's own text, the two are that
// of the page as it shows (shown_page_text; the search reads them so too).
enum class ShownBoxes { Loose, LooseAndTight };
std::optional<PageText> read_annotations_text(const pdfium::Api& api, OpenDocument& document, std::uint32_t index,
                                              pdfium::FPDF_PAGE page, ShownBoxes boxes);
// Appends it after a line end (none on a page without text of its own), its indices moved on;
// answers the index of its first character.
std::uint32_t append_annotations_text(PageText& text, PageText annotations);
EngineResult<PageFrame> page_frame(Engine& engine, DocumentHandle handle, std::uint32_t page);
EngineResult<std::vector<SearchHit>> search_text(Engine& engine, DocumentHandle handle, const std::string& query,
                                                 bool match_case, bool whole_word, std::size_t limit);
EngineResult<std::vector<FormFieldInfo>> list_form_fields(Engine& engine, DocumentHandle handle);
EngineResult<void> fill_form_fields(Engine& engine, DocumentHandle handle,
                                    const std::map<std::string, std::string>& values);

// Shared by the character, layout and search handlers.
// How Pdfium shows a loaded page: its rotation and the box it renders (the CropBox within the
// MediaBox).
PageFrame read_page_frame(const pdfium::Api& api, pdfium::FPDF_PAGE page);
// The text page's characters, a surrogate pair Pdfium answers as two characters joined into
// one. Every character index the engine answers (page characters, char_index of the boxes,
// search hits) counts these characters, so they line up with one another.
std::vector<pagetext::TextUnit> read_text_units(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text);
std::vector<char32_t> read_page_chars(const std::vector<pagetext::TextUnit>& units);
// The characters that are not wholly outside the box (left, bottom, right, top in user space);
// those without a box stay.
std::vector<pagetext::TextUnit> units_within(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                             std::vector<pagetext::TextUnit> units, const util::Rect& box);
std::vector<CharBox> read_char_boxes(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                     const std::vector<pagetext::TextUnit>& units);
// Their tight boxes: the extent of each glyph as drawn, not the font's line height.
std::vector<CharBox> read_tight_char_boxes(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                           const std::vector<pagetext::TextUnit>& units);
// How each is drawn: fill colour and render mode.
std::vector<CharLook> read_char_looks(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                      const std::vector<pagetext::TextUnit>& units);
// The characters whose glyphs are turned or slanted, with their own boxes.
std::vector<TurnedChar> read_turned_chars(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text,
                                          const std::vector<pagetext::TextUnit>& units);
// The layout of a loaded page of the document.
EngineResult<PageLayout> read_page_layout(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document,
                                          pdfium::FPDF_PAGE page);
// Appends the glyphs of those characters of the text page to the layout (the fonts they use to
// its font table).
void read_glyphs(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, const std::vector<pagetext::TextUnit>& units,
                 PageLayout& layout);
// Pdfium's loose box of one character, normalised to left, top, right, bottom.
bool loose_char_box(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, int index, Rect& box);
// The loose box of a character of text: that of its first code unit, else of its second.
bool loose_char_box(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, const pagetext::TextUnit& unit, Rect& box);

// A Pdfium bitmap of any of its formats (gray, BGR, BGRx, BGRA) as RGBA rows without padding,
// copied row by row honouring the stride; false when it cannot be read.
bool copy_bitmap_as_rgba(const pdfium::Api& api, pdfium::FPDF_BITMAP bitmap, RenderedPage& out);

}  // namespace vellum::engine
