#pragma once
// An engine document that lives for one operation: released when the guard goes, on every path
// (an error, an early return, an exception from a vanished render thread).

#include <expected>
#include <utility>
#include <vector>

#include "vellum/engine/engine.hpp"

namespace vellum::session {

class TemporaryDocument {
 public:
  TemporaryDocument(const engine::DocumentEngine& engine, engine::DocumentHandle handle)
      : engine_(engine), handle_(handle) {}
  TemporaryDocument(const TemporaryDocument&) = delete;
  TemporaryDocument& operator=(const TemporaryDocument&) = delete;
  ~TemporaryDocument() { engine_.release_document(handle_); }
  engine::DocumentHandle handle() const { return handle_; }

 private:
  const engine::DocumentEngine& engine_;
  engine::DocumentHandle handle_;
};

}  // namespace vellum::session
