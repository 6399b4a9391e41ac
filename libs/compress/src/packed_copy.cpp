/*
 * Runs both shrinking passes on one in-memory model and discards their counts, so only loading,
 * which returns early, and writing can make the call fail.
 */
#include "vellum/compress/packed_copy.hpp"

#include <utility>

#include "vellum/compress/compress.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/save_layout.hpp"

namespace vellum::compress {

std::expected<pdf::Bytes, doc::DocError> packed_copy(pdf::Bytes bytes) {
  auto model = doc::doc_load_shared(pdf::FileBytes(std::move(bytes)));
  if (!model) return std::unexpected(std::move(model.error()));
  drop_null_references(*model);
  compact_streams(*model);
  return doc::doc_save_full_as(*model, kPackedPlainLayout);
}

}  // namespace vellum::compress
