/*
 * Reads a source PDF, at once or lazily, into a model of its own. Both ways end in source_model,
 * which refuses encrypted documents, so that check also covers documents read elsewhere.
 */
#include "pages_source.hpp"

#include "vellum/pdf/reader.hpp"

namespace vellum::doc {

std::expected<DocModel, PagesError> parse_pages_source(std::span<const std::uint8_t> bytes) {
  auto document = pdf::read_document(bytes);
  if (!document) return std::unexpected(PagesError::load(document.error().message()));
  return source_model(std::move(*document));
}

std::expected<DocModel, PagesError> parse_pages_source_lazily(const pdf::FileBytes& bytes) {
  auto document = pdf::read_document_lazily(bytes);
  if (!document) return std::unexpected(PagesError::load(document.error().message()));
  return source_model(std::move(*document));
}

std::expected<DocModel, PagesError> source_model(pdf::Document document) {
  if (pdf::is_encrypted(document)) return std::unexpected(PagesError::load("the document is encrypted"));
  DocModel model;
  model.document = std::move(document);
  return model;
}

PagesError pages_error_from(const DocError& error) {
  // A Load error hands over its bare text, as PagesError::message() puts its own "failed to load
  // PDF: " in front.
  return PagesError::load(error.kind == DocError::Kind::Load ? error.text : error.message());
}

}  // namespace vellum::doc
