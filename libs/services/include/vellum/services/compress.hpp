#pragma once
// Compressed copies of an open document and the survey of its images that proposes a preset.
// The copy is a new file at a path the user chose, written whole through the store (a failure
// leaves no half-written file there); the open document, its working copy, history and handle
// stay as they are. Unsaved edits are included: the copy is made from the working copy.
//
// Locks: the copy holds "docs" only to copy the working copy's path; the survey holds it for
// the whole survey of the entry's model. No engine call is made while it is held.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vellum/session/state.hpp"

namespace vellum::services {

enum class CompressPreset {
  Lossless,  // the engine's re-save of the open document: every image keeps every pixel
  Balanced,  // images reduced to 150 dpi where drawn, photos as JPEG at quality 75
  Smallest,  // 96 dpi, JPEG quality 60
};

struct CompressRequest {
  session::Handle handle = 0;
  std::string output_path;
  CompressPreset preset = CompressPreset::Lossless;
};

struct CompressResult {
  std::uint64_t before_bytes = 0;  // the document's size as its save writes it (a protected one sealed)
  std::uint64_t after_bytes = 0;   // the written copy's size (larger only where the document's counts are wrong)
  CompressPreset preset = CompressPreset::Lossless;
  std::uint32_t images_reduced = 0;
  std::uint32_t images_reencoded = 0;
  std::optional<std::uint32_t> reduced_to_dpi;  // rounded; absent when no image was reduced
};

struct ImageSurvey {
  std::uint32_t images = 0;              // drawn image XObjects
  std::uint32_t adjustable = 0;          // of those, the ones a preset could change
  std::optional<std::uint32_t> max_dpi;  // the sharpest adjustable image, rounded
  CompressPreset suggested = CompressPreset::Lossless;
};

// Writes the compressed copy. Lossless, and a preset whose image pass changes nothing, is the
// engine's save of the open document; otherwise the recompressed model is written in full and
// saved again through the engine. Either file is then packed (compress::packed_copy) and, for a protected
// document, sealed with its handler in the same layout. When that is no smaller than the
// document as its save writes it (the working copy, sealed onto the protected file for a
// protected document), the document's own bytes are the copy, with no image counted as changed,
// unless its page tree's counts are wrong (the packed copy writes them right): the answer's two
// sizes tell whether it is smaller. Errors: UnknownHandle, Io (reading the working copy, writing
// the copy), Doc (load, full rewrite, the protection's text), Engine.
std::expected<CompressResult, session::SessionError> compress_document(session::SessionState& state,
                                                                       const CompressRequest& request);

// The images of the open document and the preset to offer first: lossless when none is
// adjustable, balanced when the sharpest exceeds 165 dpi or a large image is stored without
// JPEG compression, lossless otherwise. Errors: UnknownHandle.
std::expected<ImageSurvey, session::SessionError> image_survey(session::SessionState& state, session::Handle handle);

// The image pass of a preset: the resolution images are reduced to and the JPEG quality;
// nothing for Lossless, which touches no image.
struct PresetImagePass {
  double dpi = 0;
  std::uint8_t quality = 0;
};
std::optional<PresetImagePass> preset_image_pass(CompressPreset preset);

// A resolution as the replies carry it: rounded, held to the range of u32; nothing for NaN.
std::optional<std::uint32_t> whole_dpi(const std::optional<double>& dpi);

// The file as the engine saves it: opened as a temporary engine document (released in every
// case) and saved to bytes. Errors: Engine.
std::expected<session::Bytes, session::SessionError> resave_through_engine(const engine::PdfEngine& engine,
                                                                           session::Bytes bytes);

}  // namespace vellum::services
