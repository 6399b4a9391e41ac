/*
 * Builds the errors of text editing and turns them into the sentences a user reads. A factory sets
 * the kind and at most one payload, and message() picks the wording by kind, reading just the
 * payload that belongs to it.
 */
#include "vellum/textedit/error.hpp"

#include "vellum/util/text.hpp"

namespace vellum::textedit {

std::string EditTextError::message() const {
  switch (kind) {
    case Kind::Decode: return "failed to decode content stream: " + text;
    case Kind::Encode: return "failed to encode content stream: " + text;
    // The document error words itself, so its message passes through without a prefix.
    case Kind::Doc: return doc.message();
    case Kind::MissingStandardGlyphs: {
      std::string chars;
      // Characters are joined as UTF-8 with no separator, in the order given and with repeats
      // kept: U+4E2D and U+6587 come out as six bytes side by side.
      for (char32_t c : characters) util::append_utf8(chars, c);
      return "the standard PDF fonts have no character for: " + chars +
             " (without an embedded font, text is limited to the Western European characters of WinAnsiEncoding)";
    }
    case Kind::LineTooLong:
      return "the new text is too long for its line: it would run past the edge of the page. Shorten it, or split "
             "the change across lines";
    case Kind::RunMoved:
      return "this text is no longer where it was on the page \u2014 re-open the document and try again";
    case Kind::NoRoomBelow:
      return "the paragraph would grow into the text or drawing below it, and there is no room on this page to move "
             "that down. Shorten it, or make room below it first";
    case Kind::UnknownWidths:
      return "this text's font does not give its character widths, so changing or moving it would shift the text "
             "beside it";
  }
  // Reached only when kind holds none of the values above; the message is then empty.
  return {};
}

// Members not named in the initializer keep their defaults, so a kind set without its payload
// would give a message with its detail left blank.
EditTextError EditTextError::decode(std::string text) { return {.kind = Kind::Decode, .text = std::move(text)}; }
EditTextError EditTextError::encode(std::string text) { return {.kind = Kind::Encode, .text = std::move(text)}; }
EditTextError EditTextError::from_doc(doc::DocError error) { return {.kind = Kind::Doc, .doc = std::move(error)}; }
EditTextError EditTextError::missing_standard_glyphs(std::vector<char32_t> characters) {
  return {.kind = Kind::MissingStandardGlyphs, .characters = std::move(characters)};
}
EditTextError EditTextError::line_too_long() { return {.kind = Kind::LineTooLong}; }
EditTextError EditTextError::run_moved() { return {.kind = Kind::RunMoved}; }
EditTextError EditTextError::no_room_below() { return {.kind = Kind::NoRoomBelow}; }
EditTextError EditTextError::unknown_widths() { return {.kind = Kind::UnknownWidths}; }

}  // namespace vellum::textedit
