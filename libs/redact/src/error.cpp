/*
 * Words a redaction failure for people, from its kind and the detail stored with it.
 */
#include "vellum/redact/error.hpp"

namespace vellum::redact {

std::string RedactError::message() const {
  switch (kind) {
    case Kind::Doc: return doc.message();
    case Kind::Decode: return "failed to decode content stream: " + text;
    case Kind::Encode: return "failed to encode content stream: " + text;
    case Kind::NotFinite: return "the redaction area is not a finite rectangle";
  }
  // A kind without a case above gives its text unprefixed.
  return text;
}

}  // namespace vellum::redact
