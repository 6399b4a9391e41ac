#pragma once

#include <string>

namespace vellum::pdf {

// The object model's one error type. The message is the sentence shown to the user, without a
// prefix: the document layer wraps it ("failed to load PDF: {}").
struct PdfError {
  enum class Kind { Parse, Lookup, Decode, Write, Password };
  Kind kind = Kind::Parse;
  std::string text;

  const std::string& message() const { return text; }
};

}  // namespace vellum::pdf
