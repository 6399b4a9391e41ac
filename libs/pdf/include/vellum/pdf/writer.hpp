#pragma once
// Writing PDF syntax: single objects, whole files and incremental updates.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"

namespace vellum::pdf {

// Appends one object in PDF syntax: names with #xx escapes, strings in their form, reals in
// shortest round-trip fixed notation (non-finite reals as 0), every stream with a direct Length
// equal to the bytes written.
void serialize_object(const Object& object, std::string& out);
std::string serialize_object(const Object& object);

// A complete file: header, binary comment, every object in reference order (except ObjStm,
// XRef and Linearized ones), the cross-reference section in doc.xref_form, the trailer
// (Size = one more than the highest object number written) and startxref. Answers the bytes and
// the offset of the section written.
struct WrittenFile {
  Bytes bytes;
  std::uint64_t xref_offset = 0;
};
std::expected<WrittenFile, PdfError> write_full(const Document& doc);

// An update appended to previous: the comment lines, the given objects in reference order (except
// ObjStm, XRef and Linearized ones), a cross-reference section of the given form and the
// trailer (with Size as given; a cross-reference stream takes the number highest_number + 1).
struct UpdateLayout {
  XrefForm form = XrefForm::Table;
  Dictionary trailer;                 // complete: Prev, Root, Info, ID, ... as they are to be written
  std::uint32_t highest_number = 0;   // highest object number of the revision written
  std::uint64_t size = 0;             // trailer Size (a cross-reference stream raises it to its own number + 1)
};
std::expected<WrittenFile, PdfError> write_incremental(std::span<const std::uint8_t> previous,
                                                       const std::map<ObjectRef, Object>& changed,
                                                       const UpdateLayout& layout);

}  // namespace vellum::pdf
