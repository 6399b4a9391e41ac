// The flow steps that go through the engine: compression (its re-save) and the text exports.

#include <algorithm>
#include <limits>

#include "step_support.hpp"
#include "vellum/compress/compress.hpp"
#include "vellum/compress/packed_copy.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/util/text.hpp"

namespace vellum::session {

namespace {

std::uint32_t count32(std::size_t count) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t code_points(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) util::next_code_point(text, pos);
  return count;
}

}  // namespace

namespace flow_steps {

StepRun run_compress_step(const engine::PdfEngine& engine, Bytes bytes, CompressPreset level) {
  const std::uint64_t before = bytes.size();
  outcome::Compressed compressed;
  compressed.before = before;
  if (const auto pass = preset_image_pass(level)) {
    auto model = doc::doc_load(bytes);
    if (!model) return std::unexpected(unreadable(model.error().message()));
    const compress::CompressStats stats = compress::recompress_images(*model, pass->dpi, pass->quality);
    compressed.images_reduced = count32(stats.images_reduced);
    compressed.dpi = whole_dpi(stats.reduced_to_dpi);
    if (stats.images_reduced + stats.images_reencoded > 0) {
      auto rewritten = doc::doc_save_full(*model);
      if (!rewritten) return std::unexpected(unreadable(rewritten.error().message()));
      bytes = std::move(*rewritten);
    }
  }
  auto saved = resave_through_engine(engine, std::move(bytes));
  if (!saved) return std::unexpected(unreadable(saved.error().message()));
  auto packed = compress::packed_copy(std::move(*saved));
  if (!packed) return std::unexpected(unreadable(packed.error().message()));
  compressed.after = packed->size();
  return step_result_with_note(std::move(*packed), compressed);
}

}  // namespace flow_steps

StepRun run_export_step(const engine::PdfEngine& engine, Bytes bytes, OutputKind kind) {
  auto handle = engine.open_bytes(std::move(bytes));
  if (!handle) return std::unexpected(flow_steps::unreadable(handle.error().message()));
  std::expected<std::string, SessionError> text;
  {
    const engine::TemporaryDocument opened(engine, *handle);
    text = kind == OutputKind::Markdown ? session_export_markdown(engine, opened.handle())
                                        : session_document_text(engine, opened.handle());
  }
  if (!text) return std::unexpected(text.error().message());
  if (util::is_blank(*text))
    return std::unexpected(std::string("there is no text in this file to export — a scan needs OCR first"));
  StepResult result;
  result.notes.push_back(outcome::Exported{kind, code_points(*text)});
  result.output = TextOutput{std::move(*text), kind};
  return result;
}

}  // namespace vellum::session
