#pragma once
// The export: the supported annotations of every page into records, and records into XFDF text.
//
// collect_xfdf_annotations only reads the model (callers hold the session's document lock);
// write_xfdf needs no document and runs after the lock is released.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/xfdf/xfdf.hpp"

namespace vellum::xfdf {

// Every annotation of the fourteen kinds, page by page in Annots order. An annotation that cannot
// be fetched, has another Subtype or no usable Rect is left out; a bad C, CA, QuadPoints or
// InkList falls back (black, 1, none). Errors: Doc when the page count or a page's Annots
// cannot be read.
std::expected<std::vector<XfdfAnnotation>, XfdfError> collect_xfdf_annotations(const doc::DocModel& model);

// The XFDF document of the records, with an f element naming href when it is given. Text that
// XML 1.0 cannot hold (control characters, bad UTF-8) is written as U+FFFD. Errors: none in
// practice (Write is kept for the writer's faults).
std::expected<std::string, XfdfError> write_xfdf(std::span<const XfdfAnnotation> annotations,
                                                 const std::optional<std::string>& href);

// A PDF text string for the export: nothing for no value, a non-string or an empty string;
// UTF-16BE after FE FF, else PDFDocEncoding. One reference is followed.
std::optional<std::string> xfdf_text_value(const doc::DocModel& model, const pdf::Object* value);

}  // namespace vellum::xfdf
