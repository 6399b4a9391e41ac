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
// Errors: Parse for syntax the tokenizer cannot read.
std::expected<std::vector<ContentOperation>, PdfError> parse_content(std::span<const std::uint8_t> content);

// Encodes operations: operands separated by blanks, then the operator, one operation a line.
Bytes encode_content(std::span<const ContentOperation> operations);

// Shorthand for building operations in code.
ContentOperation op(std::string name, std::vector<Object> operands = {});

}  // namespace vellum::pdf
