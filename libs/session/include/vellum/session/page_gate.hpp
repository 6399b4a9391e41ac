#pragma once
// The engine's page gate for a document of the session: its pages are handed to Pdfium only
// where what drawing them decodes stays within the bounds (doc::PageDecoding over the
// document's objects), measured on the render thread when a page is first asked about and
// kept for the revision the gate was made for.
//
// At open the engine starts before the model is read: the gate is made from the file's bytes,
// adopts the model's objects once they are read (the engine reads no page before), and reads
// the bytes itself should it be asked first. A commit's gate is made from the new revision.
//
// Ownership: the gate holds the document's objects, which end in the parser's own state, so it
// stays on the session's side, with the document's entry (or the service's temporary document),
// and never outlives the session; the engine is handed a view of it (gate_engine_document),
// which refuses every page once the gate is gone, since its document is then being closed.
//
// Thread-safety: every member may be called from any thread; refusal holds the gate's lock
// while it measures.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vellum/doc/page_decoding.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::session {

class DecodingGate final : public engine::PageGate {
 public:
  explicit DecodingGate(pdf::Document document);
  explicit DecodingGate(pdf::FileBytes bytes);

  // The gate measures document from now on, forgetting what it measured before, and runs what
  // waited for a document (when_adopted).
  void adopt(pdf::Document document);
  // Runs work once the gate has its document: at once when it has, else on adoption; never
  // when no document is adopted before the gate goes.
  void when_adopted(std::function<void()> work);

  std::optional<std::string> refusal(std::uint32_t page) const override;

 private:
  mutable std::mutex mutex_;
  pdf::FileBytes bytes_;  // read when asked before a document is adopted
  bool adopted_ = false;
  mutable std::optional<pdf::Document> document_;
  mutable std::optional<doc::PageDecoding> decoding_;
  std::vector<std::function<void()>> waiting_;
};

// Gates the engine document with a view of gate, which the caller keeps.
void gate_engine_document(const engine::DocumentEngine& engine, engine::DocumentHandle handle,
                          const std::shared_ptr<const DecodingGate>& gate);

// Opens bytes in the engine, shared with it; where they are a mapping of a file, the engine reads
// them from the file (FileBytes::read_aside), so its reading does not leave the mapping resident.
engine::EngineResult<engine::DocumentHandle> open_shared_file_bytes(const engine::DocumentEngine& engine,
                                                                    const pdf::FileBytes& bytes);

// An engine document a service or a batch step opens of its own: its handle and the gate of its
// pages, kept as long as the document is used (beside its engine::TemporaryDocument).
struct GatedOpen {
  engine::DocumentHandle handle = 0;
  std::shared_ptr<const DecodingGate> gate;
};
// Opens bytes in the engine, shared with it, their pages gated. OpenFailed as the engine
// answers it.
engine::EngineResult<GatedOpen> open_gated(const engine::DocumentEngine& engine, pdf::FileBytes bytes);

}  // namespace vellum::session
