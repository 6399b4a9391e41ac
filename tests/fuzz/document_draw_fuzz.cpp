// Fuzz harness: a file opened as the session opens it and every page drawn through the real
// engine, its pages gated by what drawing them decodes.
//
// The document's objects are read as the session reads them, and the engine is handed only the
// pages doc::PageDecoding lets through; each page then answers a bitmap no wider than asked, its
// rows whole, or an error, and its text or an error. A crash, an exception that escapes, or memory past libFuzzer's
// limit (a page that decodes to more than the bounds let through) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "vellum/doc/page_decoding.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace {

using namespace vellum;

// Pages drawn per input, and the width they are drawn at: enough for the pages that make a file
// different, few enough for many inputs a second.
constexpr std::uint32_t kPagesDrawn = 16;
constexpr std::uint32_t kWidth = 96;

// The gate the session hands the engine, over the document read here.
class DecodingGate final : public engine::PageGate {
 public:
  explicit DecodingGate(pdf::Document document) : decoding_(std::move(document)) {}
  std::optional<std::string> refusal(std::uint32_t page) const override {
    std::lock_guard<std::mutex> hold(mutex_);
    return decoding_.refusal(page);
  }

 private:
  mutable std::mutex mutex_;
  mutable doc::PageDecoding decoding_;
};

const engine::EngineHandle& shared_engine() {
  // Never destroyed: the render thread serves until the process ends.
  static const engine::EngineHandle* engine = [] {
    auto spawned = engine::spawn_engine_thread(engine::locate_pdfium_folder());
    if (!spawned) {
      std::fprintf(stderr, "document_draw_fuzz: %s\n", spawned.error().message().c_str());
      std::abort();
    }
    return new engine::EngineHandle(std::move(*spawned));
  }();
  return *engine;
}

void draw_pages(const engine::EngineHandle& engine, engine::DocumentHandle handle, std::uint32_t count) {
  for (std::uint32_t page = 0; page < count && page < kPagesDrawn; ++page) {
    auto drawn = engine.request_render_cached(handle, page, kWidth);
    if (drawn && (*drawn)->pixels.size() != std::size_t{(*drawn)->width} * (*drawn)->height * 4)
      fuzz::broken("a bitmap holds other than four bytes a pixel");
    if (drawn && ((*drawn)->width == 0 || (*drawn)->width > kWidth)) fuzz::broken("a page was drawn wider than asked");
    static_cast<void>(engine.page_text(handle, page));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static_cast<void>(shared_engine());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pdf::FileBytes bytes = pdf::FileBytes::copy_of(std::span(data, size));
  // What the session cannot read it does not open.
  auto read = pdf::read_document_lazily(bytes);
  if (!read) return 0;
  const std::size_t model_pages = pdf::page_list(*read).size();
  const engine::EngineHandle& engine = shared_engine();
  auto handle = engine.open_shared_bytes(bytes.owner(), bytes.span());
  if (!handle) return 0;
  engine.gate_pages(*handle, std::make_shared<DecodingGate>(std::move(*read)));
  // The session opens a file only where the engine and the model count the same pages.
  if (auto count = engine.page_count(*handle); count && *count == model_pages) draw_pages(engine, *handle, *count);
  engine.release_document(*handle);
  return 0;
}
