#pragma once
// RedactError: the error of redaction. message() is the sentence the user sees.

#include <string>

#include "vellum/doc/error.hpp"

namespace vellum::redact {

struct RedactError {
  enum class Kind {
    Doc,        // a document-layer error, shown with its own text
    Decode,     // text: the content parser's message
    Encode,     // text: the content encoder's message
    NotFinite,  // an area with a coordinate that is infinite or not a number
  };

  Kind kind = Kind::Doc;
  doc::DocError doc;
  std::string text;

  static RedactError from_doc(doc::DocError error) { return {Kind::Doc, std::move(error), {}}; }
  static RedactError decode(std::string text) { return {Kind::Decode, {}, std::move(text)}; }
  static RedactError encode(std::string text) { return {Kind::Encode, {}, std::move(text)}; }
  static RedactError not_finite() { return {Kind::NotFinite, {}, {}}; }

  // "failed to decode content stream: ...", "failed to encode content stream: ...", "the
  // redaction area is not a finite rectangle", or the document layer's own text.
  std::string message() const;
};

}  // namespace vellum::redact
