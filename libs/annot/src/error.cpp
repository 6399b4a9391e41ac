/*
 * Makes the module's error values and words them for people. Each factory sets the kind and the
 * fields that message reads for it, so a change to one side needs the other. Errors from the
 * document layer are carried whole and keep their own wording.
 */
#include "vellum/annot/error.hpp"

#include <utility>

#include "vellum/util/numbers.hpp"

namespace vellum::annot {

std::string AnnotError::message() const {
  switch (kind) {
    case Kind::Doc: return doc.message();
    case Kind::NoGeometry: return "annotation has no geometry (empty quad/stroke list)";
    case Kind::BadFont: return "not a font this app can read: " + text;
    case Kind::FontCannotWrite: return "this font cannot write: " + text;
    case Kind::BadSignaturePath: return "not a signature path: " + text;
    case Kind::ImageSize:
      // An image of 2 by 3 pixels needs 24 bytes; with 20 this reads "signature image is 20 bytes,
      // not 2×3 RGBA".
      return "signature image is " + util::format_uint(byte_length) + " bytes, not " + util::format_uint(width) +
             "\u00d7" + util::format_uint(height) + " RGBA";
    case Kind::TooManyQuads:
      return "an annotation may have at most " + util::format_uint(kMaxAnnotationQuads) + " quads; this one has " +
             util::format_uint(count);
    case Kind::TextTooLong:
      return "a typed signature may have at most " + util::format_uint(kMaxTypedSignatureChars) +
             " characters; this one has " + util::format_uint(count);
  }
  // Reached only by a kind without a case above. The switch has no default, so a compiler can warn
  // when a new kind is left out.
  return {};
}

AnnotError AnnotError::from_doc(doc::DocError error) {
  AnnotError e;
  e.kind = Kind::Doc;
  e.doc = std::move(error);
  return e;
}

// A default-built value serves as this error, so the default of kind in the class has to be
// NoGeometry.
AnnotError AnnotError::no_geometry() { return AnnotError{}; }

namespace {

// Shared by the kinds whose message is a fixed phrase followed by a detail.
AnnotError with_text(AnnotError::Kind kind, std::string text) {
  AnnotError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

}  // namespace

AnnotError AnnotError::bad_font(std::string message) { return with_text(Kind::BadFont, std::move(message)); }
AnnotError AnnotError::font_cannot_write(std::string characters) {
  return with_text(Kind::FontCannotWrite, std::move(characters));
}
AnnotError AnnotError::bad_signature_path(std::string message) {
  return with_text(Kind::BadSignaturePath, std::move(message));
}

AnnotError AnnotError::image_size(std::size_t byte_length, std::uint32_t width, std::uint32_t height) {
  AnnotError e;
  e.kind = Kind::ImageSize;
  e.byte_length = byte_length;
  e.width = width;
  e.height = height;
  return e;
}

AnnotError AnnotError::too_many_quads(std::size_t count) {
  AnnotError e;
  e.kind = Kind::TooManyQuads;
  e.count = count;
  return e;
}

AnnotError AnnotError::text_too_long(std::size_t count) {
  AnnotError e;
  e.kind = Kind::TextTooLong;
  e.count = count;
  return e;
}

}  // namespace vellum::annot
