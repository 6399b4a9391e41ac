// The flow steps that go through the engine: compression (its re-save) and the text exports.

#include <algorithm>
#include <limits>

#include "step_support.hpp"
#include "vellum/compress/compress.hpp"
#include "vellum/compress/packed_copy.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/session/page_gate.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/util/sizes.hpp"
#include "vellum/util/text.hpp"

namespace vellum::flows {

namespace {

using util::count32;

// Relies on next_code_point moving pos forward; the count is in characters, not bytes, so a
// two-byte "é" adds one.
std::uint64_t code_points(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) util::next_code_point(text, pos);
  return count;
}

}  // namespace

namespace flow_steps {

// Hands the bytes through an image pass (if the level has one), a re-save by the engine and a
// packed copy, each working on what the one before left. A failure in any of them ends the step
// with a message and no bytes. The starting size is read first because bytes is moved from further
// down.
StepRun run_compress(const StepContext& context, const CompressStep& step, session::Bytes bytes) {
  const engine::PdfEngine& engine = context.engine;
  const std::uint64_t before = bytes.size();
  outcome::Compressed compressed;
  compressed.before = before;
  // A level without an image pass skips loading the model here and leaves the image fields of the
  // outcome at their defaults.
  if (const auto pass = services::preset_image_pass(step.level)) {
    auto model = doc::doc_load(bytes);
    if (!model) return std::unexpected(unreadable(model.error().message()));
    const compress::CompressStats stats = compress::recompress_images(*model, pass->dpi, pass->quality);
    compressed.images_reduced = count32(stats.images_reduced);
    compressed.dpi = services::whole_dpi(stats.reduced_to_dpi);
    // When no image was reduced or re-encoded, the model is dropped unsaved and the engine gets
    // the input bytes as they came.
    if (stats.images_reduced + stats.images_reencoded > 0) {
      auto rewritten = doc::doc_save_full(*model);
      if (!rewritten) return std::unexpected(unreadable(rewritten.error().message()));
      bytes = std::move(*rewritten);
    }
  }
  auto saved = services::resave_through_engine(engine, std::move(bytes));
  if (!saved) return std::unexpected(unreadable(saved.error().message()));
  auto packed = compress::packed_copy(std::move(*saved));
  if (!packed) return std::unexpected(unreadable(packed.error().message()));
  compressed.after = packed->size();
  return step_result_with_note(std::move(*packed), compressed);
}

namespace {

// Shared body of both exports; kind picks the extraction and is carried into the note and the
// output, which the runner names by it.
StepRun run_export(const engine::PdfEngine& engine, session::Bytes bytes, OutputKind kind) {
  auto handle = session::open_gated(engine, pdf::FileBytes(std::move(bytes)));
  if (!handle) return std::unexpected(unreadable(handle.error().message()));
  std::expected<std::string, session::SessionError> text;
  {
    // The inner block closes the engine document as soon as the text is out; text is declared
    // outside it so the result outlives the document.
    const engine::TemporaryDocument opened(engine, handle->handle);
    text = kind == OutputKind::Markdown ? services::export_markdown(engine, opened.handle())
                                        : services::document_text(engine, opened.handle());
  }
  if (!text) return std::unexpected(text.error().message());
  // Empty or white-space-only text fails the step, so no blank file is exported.
  if (util::is_blank(*text)) return std::unexpected(std::string(services::kNoTextToExport));
  StepResult result;
  // The count must come before the next line, which moves the text away.
  result.notes.push_back(outcome::Exported{kind, code_points(*text)});
  result.output = TextOutput{std::move(*text), kind};
  return result;
}

}  // namespace

StepRun run_export_markdown(const StepContext& context, const ExportMarkdownStep&, session::Bytes bytes) {
  return run_export(context.engine, std::move(bytes), OutputKind::Markdown);
}

StepRun run_export_text(const StepContext& context, const ExportTextStep&, session::Bytes bytes) {
  return run_export(context.engine, std::move(bytes), OutputKind::Text);
}

}  // namespace flow_steps

}  // namespace vellum::flows
