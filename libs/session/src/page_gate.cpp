/*
 * Answers for a page whether there is a reason to refuse it, measured on a document that is either
 * adopted or read from the file's bytes at the first question. open_gated opens the engine over
 * those bytes, makes a gate from them and ties the two through a GateView. adopt later puts the
 * caller's document in place and runs the work that waited for it. One mutex guards the gate's
 * state.
 */
#include "vellum/session/page_gate.hpp"

#include <utility>

#include "vellum/pdf/reader.hpp"

namespace vellum::session {

// A gate made from a document counts as adopted, so work given to when_adopted runs at once.
DecodingGate::DecodingGate(pdf::Document document) : adopted_(true), document_(std::move(document)) {}

DecodingGate::DecodingGate(pdf::FileBytes bytes) : bytes_(std::move(bytes)) {}

void DecodingGate::adopt(pdf::Document document) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    document_ = std::move(document);
    // Built over the previous document; without the reset, refusal would go on answering from it.
    decoding_.reset();
    adopted_ = true;
    bytes_ = {};
    // Taken out under the lock but run after it, so that work may call the gate again without
    // deadlocking on the mutex.
    ready.swap(waiting_);
  }
  for (const auto& work : ready) work();
}

void DecodingGate::when_adopted(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!adopted_) {
      waiting_.push_back(std::move(work));
      return;
    }
  }
  work();
}

std::optional<std::string> DecodingGate::refusal(std::uint32_t page) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!decoding_) {
    if (!document_) {
      // Asked before the model is read: the same bytes read here. A file that does not read
      // has no pages to measure, and the engine's own reading of it decides.
      auto read = pdf::read_document_lazily(bytes_);
      // Nothing is kept of a failed read, so the next question tries the bytes again.
      if (!read) return std::nullopt;
      document_ = std::move(*read);
    }
    decoding_.emplace(*document_);
  }
  return decoding_->refusal(page);
}

namespace {

// What the engine holds of a gate: nothing of the document itself.
class GateView final : public engine::PageGate {
 public:
  explicit GateView(std::weak_ptr<const DecodingGate> gate) : gate_(std::move(gate)) {}
  std::optional<std::string> refusal(std::uint32_t page) const override {
    // The locked pointer keeps the gate alive until the answer is there, even if its last other
    // owner lets go meanwhile.
    if (const auto gate = gate_.lock()) return gate->refusal(page);
    return std::string("the document is being closed");
  }

 private:
  std::weak_ptr<const DecodingGate> gate_;
};

}  // namespace

void gate_engine_document(const engine::DocumentEngine& engine, engine::DocumentHandle handle,
                          const std::shared_ptr<const DecodingGate>& gate) {
  engine.gate_pages(handle, std::make_shared<GateView>(gate));
}

engine::EngineResult<engine::DocumentHandle> open_shared_file_bytes(const engine::DocumentEngine& engine,
                                                                    const pdf::FileBytes& bytes) {
  engine::ReadAside read_aside;
  if (bytes.read_aside())
    read_aside = [bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
      return bytes.read_aside()(offset, into);
    };
  return engine.open_shared_bytes(bytes.owner(), bytes.span(), std::move(read_aside));
}

engine::EngineResult<GatedOpen> open_gated(const engine::DocumentEngine& engine, pdf::FileBytes bytes) {
  auto handle = open_shared_file_bytes(engine, bytes);
  if (!handle) return std::unexpected(handle.error());
  // The bytes are moved into the gate only now, after the engine has opened from them.
  GatedOpen opened{*handle, std::make_shared<DecodingGate>(std::move(bytes))};
  gate_engine_document(engine, opened.handle, opened.gate);
  return opened;
}

}  // namespace vellum::session
