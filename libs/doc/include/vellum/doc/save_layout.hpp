#pragma once
// The full save in a chosen layout, for the copies that are written packed.

#include <expected>

#include "vellum/doc/model.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {

// doc_save_full in a layout: object streams make a compressed copy (the document's version and
// cross-reference form then become the file's). Errors: as doc_save_full; on failure that change
// of version and form has happened too.
std::expected<pdf::Bytes, DocError> doc_save_full_as(DocModel& model, const pdf::FullLayout& layout);

}  // namespace vellum::doc
