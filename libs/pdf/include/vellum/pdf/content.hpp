#pragma once
// Content streams as lists of operations: parsing decoded content and encoding it back.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vellum/pdf/error.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::pdf {

// One operator with its operands. An inline image is one operation with operator "BI" whose
// inline_image holds the exact bytes from "BI" through "EI", so it is written back unchanged.
struct ContentOperation {
  std::string op;
  std::vector<Object> operands;
  std::string inline_image;

  friend bool operator==(const ContentOperation&, const ContentOperation&) = default;
};

// Parses decoded content bytes. Operands left without an operator at the end are dropped.
// A page whose Contents is an array must be parsed as its streams joined (with a line feed
// between them): tokens may run across their boundaries. Words that are neither numbers nor
// keywords become operators, so they survive a round trip. An inline image's data ends where
// its dictionary's length says (/L or /Length, else the size an unfiltered image's
// dictionary implies) at the EI there or the first one after; without a length, at the first
// EI with white space on both sides that content follows (the end, a comment, a value or a
// number, keyword or operator word). Errors: Parse for syntax it cannot read (unterminated
// strings, arrays or dictionaries, stray closing delimiters, an inline image without ID or EI
// or shorter than its length).
std::expected<std::vector<ContentOperation>, PdfError> parse_content(std::span<const std::uint8_t> content);

// Encodes operations: operands separated by blanks, then the operator, one operation a line
// (reals through util::format_real). An inline image is written as its kept bytes, so
// parse_content of the result finds every image's end where it found it before (and answers
// operations equal to those it answered).
Bytes encode_content(std::span<const ContentOperation> operations);

// The same encoding one operation at a time, for content of many operations made in a loop:
// they need not all be held at once. add()s then finish() give encode_content's bytes.
class ContentEncoder {
 public:
  void add(const ContentOperation& operation);
  Bytes finish() &&;

 private:
  std::string out_;
  bool after_image_ = false;
};

// Shorthand for building operations in code.
ContentOperation op(std::string name, std::vector<Object> operands = {});

}  // namespace vellum::pdf
