#pragma once
// The engine's side of filing a document, shared by the open and the commit: the engine opens
// the bytes on a thread of its own while the model measures its pages, and the two must agree.

#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "page_agreement.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/page_gate.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::session {

// What the engine answers about a document it has just opened, asked on a thread of its own so
// that Pdfium reads the file while the model walks its page tree.
struct EngineOpened {
  engine::EngineResult<Handle> handle = std::unexpected(engine::EngineError::open_failed("not opened"));
  engine::EngineResult<std::uint32_t> count = 0u;
};

// Which page the window shows first once the document is filed, when that is known.
enum class FirstShown { Unknown, FirstPage };

// The document is gated before anything reads a page of it.
template <typename Open>
std::future<EngineOpened> open_in_engine(const engine::PdfEngine& engine, Open open, std::shared_ptr<DecodingGate> gate,
                                         FirstShown first_shown = FirstShown::Unknown) {
  return std::async(std::launch::async, [&engine, open = std::move(open), gate = std::move(gate), first_shown]() {
    EngineOpened opened;
    opened.handle = open();
    if (!opened.handle) return opened;
    gate_engine_document(engine, *opened.handle, gate);
    opened.count = engine.page_count(*opened.handle);
    // The engine reads that page on its own time, as soon as the gate can tell whether it may
    // (the model read meanwhile), so the first paint only draws.
    if (first_shown == FirstShown::FirstPage && opened.count && *opened.count > 0)
      gate->when_adopted([&engine, handle = *opened.handle] { engine.prepare_page(handle, 0); });
    return opened;
  });
}

// Each page as shown, up to the first the engine cannot read. The model's frames cost a walk of
// the page tree, where the engine measures a page by parsing its dictionary and what it refers
// to (a quarter of opening a long document, again on every commit); the engine is asked only
// for the pages whose frame the model leaves open.
inline std::vector<PageSizeDto> shown_pages(const engine::PdfEngine& engine, Handle handle, std::uint32_t count,
                                            const std::vector<std::optional<util::PageFrame>>& model_frames) {
  std::vector<PageSizeDto> pages;
  pages.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<util::PageFrame> frame = i < model_frames.size() ? model_frames[i] : std::nullopt;
    if (!frame) {
      auto asked = engine.page_frame(handle, i);
      if (!asked) break;
      frame = *asked;
    }
    pages.push_back(PageSizeDto{frame->width(), frame->height(), frame->rotation, frame->box});
  }
  return pages;
}

// The pages shown when the engine and the model agree on them (check_page_agreement); the first
// engine error otherwise.
inline std::expected<std::vector<PageSizeDto>, SessionError> agreed_pages(
    const engine::PdfEngine& engine, const EngineOpened& opened,
    const std::vector<std::optional<util::PageFrame>>& model_frames, PageCheck when) {
  if (!opened.count) return std::unexpected(from_engine_error(opened.count.error()));
  const std::uint32_t count = *opened.count;
  // Pages counted differently are refused before the engine is asked about any of them.
  if (auto agreed = check_page_agreement(model_frames.size(), count, count, when); !agreed)
    return std::unexpected(agreed.error());
  std::vector<PageSizeDto> pages = shown_pages(engine, *opened.handle, count, model_frames);
  if (auto agreed = check_page_agreement(model_frames.size(), count, pages.size(), when); !agreed)
    return std::unexpected(agreed.error());
  return pages;
}

// The DocInfo of a document just filed under handle, with the pages shown that agreed_pages
// answered (what session_doc_info would work out again). The pages shown are kept with the
// entry for later answers about the same document.
inline DocInfo doc_info_of(HistoryLock& history, DocEntry& entry, Handle handle, std::vector<PageSizeDto> pages) {
  DocInfo info;
  info.handle = handle;
  info.file_path = path_text(entry.file_path);
  info.is_dirty = entry.is_dirty;
  info.page_count = static_cast<std::uint32_t>(pages.size());
  info.page_sizes = std::move(pages);
  entry.shown = ShownPages{info.page_count, info.page_sizes};
  auto histories = history.lock();
  if (auto it = histories->find(history_key(entry.working_path)); it != histories->end()) {
    info.can_undo = !it->second.undo.empty();
    info.can_redo = !it->second.redo.empty();
  }
  return info;
}

}  // namespace vellum::session
