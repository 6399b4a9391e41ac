#pragma once
// The invisible OCR text layer: words recognised on a bitmap of a page become text drawn in
// render mode 3 (neither filled nor stroked) over the words, so a scanned page can be searched,
// selected and copied while it looks unchanged. ASCII items are shown in Helvetica (OcrHelv),
// scaled horizontally (Tz) to their box, every other item through a Type0 font without a font
// program (OcrUni) whose codes, one per character in the order shown, map back to the text
// through its ToUnicode CMap and whose widths run each character to the next.
//
// Geometry: word boxes are in pixels of the bitmap (origin top left, y down); the bitmap is the
// page as displayed (turned by its rotation, cut to its visible box), so each item is placed
// through the page's util::PageFrame and its text turned with the page. Text runs across its
// box, its baseline on the box's bottom edge; on a page whose words mostly stand on end (a
// scan shown sideways) it runs down each box instead, so its glyphs never pile up.
//
// Ownership: nothing is kept between calls; the caller has the model to itself for the call.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/ocr/error.hpp"

namespace vellum::ocr {

// One character box of a word (only the number of boxes, left and width are used: the text
// written always comes from the word).
struct OcrCharBox {
  std::string text;
  float left = 0;  // image pixels
  float width = 0;
};

// One recognised word, in image pixels.
struct OcrWord {
  std::string text;               // as recognised, not trimmed
  std::vector<OcrCharBox> chars;  // empty when the recogniser gives none
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float confidence = 0;  // not used by the layer
};

// One placed character of an item.
struct OcrLayerChar {
  char32_t ch = 0;
  float x = 0;      // left edge, image pixels
  float width = 0;  // image pixels
  friend bool operator==(const OcrLayerChar&, const OcrLayerChar&) = default;
};

// A word, or neighbouring words joined because one side of the join is CJK.
struct OcrTextItem {
  std::string text;
  std::vector<OcrLayerChar> chars;  // one per character of text
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

// The words of one page with the sizes that map image pixels onto it: the page as displayed,
// in points, and the bitmap that was recognised (a size of 0 counts as 1).
struct OcrPageWords {
  std::uint32_t page_index = 0;
  float page_width_pt = 0;
  float page_height_pt = 0;
  std::uint32_t image_width_px = 0;
  std::uint32_t image_height_px = 0;
  std::vector<OcrWord> words;  // taken in this order
};

// Two-byte codes: one page carries at most this many characters through OcrUni.
inline constexpr std::size_t kMaxUnicodeCodes = 65535;

// Adds the page's text layer to the model and answers the number of items written; 0 when no
// word has text, and the model is then untouched. The fonts go in under OcrHelv and OcrUni, or
// OcrUni1, OcrUni2, ... when the page already names OcrUni (so an earlier layer keeps reading
// through its own map). Errors: ContentStream when the page would need more than
// kMaxUnicodeCodes codes (nothing is added); Doc when the page cannot be read or attached to
// (the objects already added stay in the model, unreferenced; the caller does not save).
std::expected<std::size_t, OcrError> write_ocr_text_layer(doc::DocModel& model, const OcrPageWords& page);

// The word's text and box, with one character per Unicode scalar value: at its own box when the
// word has exactly one box per character, else the box cut evenly.
OcrTextItem place_word_chars(const OcrWord& word);

// The items of a page's words, in order: blank words dropped, neighbours on one line joined
// when the last character before the join or the first after it is CJK.
std::vector<OcrTextItem> ocr_text_items(std::span<const OcrWord> words);

// Hiragana, Katakana, CJK ideographs (with extension A and the compatibility block), Hangul
// syllables, CJK symbols and punctuation, half- and full-width forms.
bool is_cjk(char32_t c);

}  // namespace vellum::ocr
