#pragma once
// EditTextError: the one error of text editing. Every operation of this library that can fail
// answers it; message() is the sentence the user sees, which the session passes on unchanged.

#include <string>
#include <vector>

#include "vellum/doc/error.hpp"

namespace vellum::textedit {

struct EditTextError {
  enum class Kind {
    Decode,                 // text: the content decoder's message
    Encode,                 // text: the content encoder's message
    Doc,                    // doc: the document layer's error, shown as it stands
    MissingStandardGlyphs,  // characters: those WinAnsiEncoding has no code for
    LineTooLong,
    RunMoved,
    NoRoomBelow,
    // Removing or redrawing the text would leave text beside it at a guessed place: its font
    // gives no widths for text before it in the same text object.
    UnknownWidths,
  };

  Kind kind = Kind::RunMoved;
  std::string text;
  doc::DocError doc;
  std::vector<char32_t> characters;

  std::string message() const;

  static EditTextError decode(std::string text);
  static EditTextError encode(std::string text);
  static EditTextError from_doc(doc::DocError error);
  static EditTextError missing_standard_glyphs(std::vector<char32_t> characters);
  static EditTextError line_too_long();
  static EditTextError run_moved();
  static EditTextError no_room_below();
  static EditTextError unknown_widths();

  friend bool operator==(const EditTextError& a, const EditTextError& b) {
    return a.kind == b.kind && a.message() == b.message();
  }
};

}  // namespace vellum::textedit
