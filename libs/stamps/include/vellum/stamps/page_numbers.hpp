#pragma once
// Page-number stamps: a label (a page number, a number with text around it, Bates-style
// running numbers with leading zeros) drawn on top of each selected page's content in one of
// the standard fonts, placed by an anchor and a margin, shrunk to fit when asked.
//
// The document is changed in place; saving is the caller's. A label that the font cannot show
// and an empty selection are refused before anything changes; a page that cannot be reached
// ends the call with the pages before it already stamped.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vellum/doc/error.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/stamps/stamp_style.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::stamps {

// The text before and after a page's number is at most this many characters each: every page
// stamped draws it.
inline constexpr std::size_t kMaxLabelTextChars = 64;

// The label of the i-th stamped page: prefix, start_at + i (saturating at the largest u64)
// padded with "0" to digits characters (a longer number is written whole), suffix.
struct PageNumberLabel {
  std::string prefix;  // at most kMaxLabelTextChars characters
  std::string suffix;  // at most kMaxLabelTextChars characters
  std::uint64_t start_at = 1;
  std::uint16_t digits = 0;
};

struct StampError {
  enum class Kind {
    Doc,
    Unencodable,
    NoPages,
    Encode,
    TextTooLong,   // text: "prefix" or "suffix"; count: its characters, more than kMaxLabelTextChars
    TooManyPages,  // count: the pages listed, more than kMaxListedPages
  };
  Kind kind = Kind::NoPages;
  doc::DocError doc;  // Doc
  std::string text;   // Unencodable: the characters without a code; Encode: the encoder's message
  std::size_t count = 0;

  // "no pages selected to stamp", "stamp text contains characters this font can't draw
  // ("✓"). Stamps use the PDF standard fonts, which cover Latin-1 only.", "a page number's
  // prefix may have at most 64 characters; this one has 65", "cannot stamp 100001 pages at once:
  // at most 100000 pages are supported", or the DocError's.
  std::string message() const;
};

// The label of the entry at position (0 for the first page stamped).
std::string format_page_label(const PageNumberLabel& label, std::uint64_t position);

// Stamps the label on each page of the list, in list order (a page listed twice is stamped
// twice, with two numbers), and answers how many were stamped. Every page uses one new
// graphics state (ExtGState ca and CA = the opacity) under VCXNumGS (or VCXNumGS1, ...), the
// page's own font of that BaseFont when it is in WinAnsiEncoding (the encoding the label is
// written in), else one new font shared by the pages under VCXHelv...; the label is placed on
// the page as it is shown (its visible box turned by its /Rotate) and reads upright there.
// Errors: TextTooLong and TooManyPages first, Unencodable (checked on the first and last labels,
// before the selection), NoPages, Doc, Encode.
std::expected<std::size_t, StampError> stamp_page_numbers(doc::DocModel& model, std::span<const std::uint32_t> pages,
                                                          const PageNumberLabel& label, const StampStyle& style);

// The content of one stamp: q, the graphics state, the fill colour, the label in a text
// object placed by the style on the page the frame shows (anchor, margin and fit measured
// there, the text matrix turned with the page), Q.
std::expected<std::string, StampError> build_stamp_content(std::string_view label, const StampStyle& style,
                                                           const util::PageFrame& frame, std::string_view font_resource,
                                                           std::string_view state_resource);

// The estimated width of the text in points at the size: 0.6 em a character in Courier, else
// a class width per character (0.28 for narrow marks and letters, 0.35, 0.85 for wide
// letters, 0.556 for digits, 0.68 for capitals, 0.52 for the rest) times the font's factor.
float stamp_text_width(std::string_view text, StampFont font, float size);

// The characters of the text that WinAnsiEncoding has no code for, in order, repeats kept.
std::string unencodable_stamp_chars(std::string_view text);

}  // namespace vellum::stamps
