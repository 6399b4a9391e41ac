#pragma once
// What extract, split and merge share: parsing a source into a model of its own, and the
// document-layer errors they meet turned into theirs.

#include <cstdint>
#include <expected>
#include <span>
#include <unordered_set>

#include "vellum/doc/model.hpp"
#include "vellum/doc/pages_error.hpp"

namespace vellum::doc {

// The source parsed into a model that holds only `document` (no base copy is needed: nothing
// is saved incrementally). Errors: Load, also for an encrypted source.
std::expected<DocModel, PagesError> parse_pages_source(std::span<const std::uint8_t> bytes);
// parse_pages_source reading lazily (pdf::read_document_lazily, which answers alike): the model
// keeps bytes (and what owns them) alive. Errors: as parse_pages_source.
std::expected<DocModel, PagesError> parse_pages_source_lazily(const pdf::FileBytes& bytes);
// The same model of a source already read (shared with it, a pointer per object).
std::expected<DocModel, PagesError> source_model(pdf::Document document);

// A document-layer error met while cutting or joining: a failed lookup or an object of the
// wrong kind, reported as Load with its text.
PagesError pages_error_from(const DocError& error);

using PagesRefSet = std::unordered_set<ObjectRef>;

}  // namespace vellum::doc
