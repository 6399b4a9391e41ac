// Compressed copies and the image survey.

#include "vellum/services/compress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "outputs.hpp"
#include "vellum/compress/compress.hpp"
#include "vellum/compress/packed_copy.hpp"
#include "vellum/doc/save_layout.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/expected.hpp"
#include "vellum/util/sizes.hpp"

namespace vellum::services {
namespace {

using util::count32;

std::expected<session::Bytes, session::SessionError> packed_copy(session::Bytes bytes) {
  return util::transform_error(compress::packed_copy(std::move(bytes)),
                               [](const doc::DocError& error) { return session::from_doc_error(error); });
}

std::expected<session::Bytes, session::SessionError> engine_save(const engine::PdfEngine& engine,
                                                                 session::Handle handle) {
  return util::transform_error(engine.save_to_bytes(handle),
                               [](const engine::EngineError& error) { return session::from_engine_error(error); });
}

// The document as its save writes it: the working copy, sealed onto the protected file for a
// protected document; and whether its page tree's counts are the pages it lists, as every file
// written whole has them.
struct SavedDocument {
  pdf::FileBytes bytes;
  bool counts_right = false;
};

std::expected<SavedDocument, session::SessionError> document_as_saved(
    pdf::FileBytes plain, const std::optional<crypt::SavedProtection>& protection) {
  SavedDocument saved;
  const auto read = pdf::read_document_lazily(plain);
  saved.counts_right = read && pdf::wrong_page_counts(*read).empty();
  if (!protection) {
    saved.bytes = std::move(plain);
    return saved;
  }
  auto sealed = crypt::seal_for_save(plain, *protection);
  if (!sealed) return std::unexpected(session::from_crypt_error(sealed.error()));
  saved.bytes = std::move(sealed->bytes);
  return saved;
}

}  // namespace

std::optional<PresetImagePass> preset_image_pass(CompressPreset preset) {
  switch (preset) {
    case CompressPreset::Balanced: return PresetImagePass{150, 75};
    case CompressPreset::Smallest: return PresetImagePass{96, 60};
    case CompressPreset::Lossless: break;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> whole_dpi(const std::optional<double>& dpi) {
  if (!dpi || std::isnan(*dpi)) return std::nullopt;
  const double rounded = std::round(*dpi);
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, kMax));
}

std::expected<session::Bytes, session::SessionError> resave_through_engine(const engine::PdfEngine& engine,
                                                                           session::Bytes bytes) {
  auto handle = engine.open_bytes(std::move(bytes));
  if (!handle) return std::unexpected(session::from_engine_error(handle.error()));
  const engine::TemporaryDocument opened(engine, *handle);
  return engine_save(engine, opened.handle());
}

std::expected<CompressResult, session::SessionError> compress_document(session::SessionState& state,
                                                                       const CompressRequest& request) {
  std::optional<crypt::SavedProtection> protection;
  auto working = session::read_document(state, request.handle, [&](const session::DocEntry& entry) {
    protection = entry.encryption;
    return entry.working_path;
  });
  if (!working) return std::unexpected(working.error());
  auto bytes = state.store->read_file(*working);
  if (!bytes) return std::unexpected(bytes.error());
  std::optional<crypt::SecurityHandler> handler;
  if (protection) handler = protection->handler;

  CompressResult result;
  result.preset = request.preset;
  std::optional<session::Bytes> output;
  if (const auto pass = preset_image_pass(request.preset)) {
    auto model = doc::doc_load(*bytes);
    if (!model) return std::unexpected(session::from_doc_error(model.error()));
    const compress::CompressStats stats = compress::recompress_images(*model, pass->dpi, pass->quality);
    result.images_reduced = count32(stats.images_reduced);
    result.images_reencoded = count32(stats.images_reencoded);
    result.reduced_to_dpi = whole_dpi(stats.reduced_to_dpi);
    if (stats.images_reduced + stats.images_reencoded > 0) {
      auto rewritten = doc::doc_save_full(*model);
      if (!rewritten) return std::unexpected(session::from_doc_error(rewritten.error()));
      auto resaved = resave_through_engine(*state.engine, std::move(*rewritten));
      if (!resaved) return std::unexpected(resaved.error());
      output = std::move(*resaved);
    }
  }
  std::optional<session::Bytes> own;  // the working copy packed as it is, when no image changed
  // Lossless, and a pass that changed nothing: the engine's save of the open document.
  if (!output) {
    auto saved = engine_save(*state.engine, request.handle);
    if (!saved) return std::unexpected(saved.error());
    output = std::move(*saved);
    // The engine's save may add to the file (entries it fills in); the document's own objects
    // packed are then the smaller copy of the same document.
    if (auto packed_own = packed_copy(*bytes)) own = std::move(*packed_own);
  }
  auto packed = packed_copy(std::move(*output));
  if (!packed) return std::unexpected(packed.error());
  if (own && own->size() < packed->size()) packed = std::move(*own);
  // The compressed copy of a protected document is protected as it is, packed as it is.
  auto sealed = document_output(pdf::FileBytes(std::move(*packed)), handler, compress::kPackedLayout);
  if (!sealed) return std::unexpected(sealed.error());
  auto input = document_as_saved(pdf::FileBytes(std::move(*bytes)), protection);
  if (!input) return std::unexpected(input.error());
  result.before_bytes = input->bytes.size();
  // A copy no smaller than the document is no compression of it: the document's own bytes are
  // the copy then, as its save writes them, unless they hold a page count the copy corrects.
  const bool own_bytes = sealed->bytes().size() >= input->bytes.size() && input->counts_right;
  const std::span<const std::uint8_t> copy = own_bytes ? input->bytes.span() : sealed->bytes();
  if (auto written = session::write_output(state, request.output_path, copy); !written)
    return std::unexpected(written.error());
  result.after_bytes = copy.size();
  if (own_bytes) {
    result.images_reduced = result.images_reencoded = 0;
    result.reduced_to_dpi.reset();
  }
  return result;
}

std::expected<ImageSurvey, session::SessionError> image_survey(session::SessionState& state, session::Handle handle) {
  auto surveyed =
      session::read_document(state, handle, [](const doc::DocModel& model) { return compress::survey_images(model); });
  if (!surveyed) return std::unexpected(surveyed.error());
  const compress::ImageSurveyStats& stats = *surveyed;
  ImageSurvey survey;
  survey.images = count32(stats.images);
  survey.adjustable = count32(stats.adjustable);
  survey.max_dpi = whole_dpi(stats.max_dpi);
  // A sharp image, or a large one stored without JPEG compression, is worth the image pass.
  constexpr double kSharpDpi = 165;
  const bool worth_it = stats.adjustable > 0 && ((stats.max_dpi && *stats.max_dpi > kSharpDpi) || stats.has_large_raw);
  survey.suggested = worth_it ? CompressPreset::Balanced : CompressPreset::Lossless;
  return survey;
}

}  // namespace vellum::services
