#pragma once
// AnnotError: the error of building annotations and signature stamps, and of listing and
// deleting annotations. message() is the sentence the user sees.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vellum/doc/error.hpp"

namespace vellum::annot {

// The most quads one markup annotation may have: text marked across many pages is many
// annotations, one a page, and a page holds nowhere near this many line pieces.
inline constexpr std::size_t kMaxAnnotationQuads = 10'000;
// A typed signature is a name on one line: at most this many characters (what the signature
// dialog lets one type), each outlined from the font.
inline constexpr std::size_t kMaxTypedSignatureChars = 80;

struct AnnotError {
  enum class Kind {
    Doc,               // doc: the document layer's error, shown as its own text
    NoGeometry,        // nothing to draw: no quads, no stroke with a point, an empty shape box,
                       // or a number that is not finite
    BadFont,           // text: the font parser's message
    FontCannotWrite,   // text: the characters the font lacks, as they are shown
    BadSignaturePath,  // text: the path parser's message
    ImageSize,         // byte_length, width, height
    TooManyQuads,      // count: the quads of a markup annotation, more than kMaxAnnotationQuads
    TextTooLong,       // count: the characters of a typed signature, more than kMaxTypedSignatureChars
  };

  Kind kind = Kind::NoGeometry;
  doc::DocError doc;
  std::string text;
  std::size_t byte_length = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t count = 0;

  // "annotation has no geometry (empty quad/stroke list)", "signature image is 12 bytes, not
  // 2×2 RGBA", "an annotation may have at most 10000 quads; this one has 10001", "a typed
  // signature may have at most 80 characters; this one has 81", or the document error's own text.
  std::string message() const;

  static AnnotError from_doc(doc::DocError error);
  static AnnotError no_geometry();
  static AnnotError bad_font(std::string message);
  static AnnotError font_cannot_write(std::string characters);
  static AnnotError bad_signature_path(std::string message);
  static AnnotError image_size(std::size_t byte_length, std::uint32_t width, std::uint32_t height);
  static AnnotError too_many_quads(std::size_t count);
  static AnnotError text_too_long(std::size_t count);
};

}  // namespace vellum::annot
