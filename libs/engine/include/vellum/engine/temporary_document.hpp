#pragma once
// An engine document that lives for one operation: released when the guard goes, on every path
// (an error, an early return, an exception from a vanished render thread).

#include <expected>
#include <utility>
#include <vector>

#include "vellum/engine/engine.hpp"

namespace vellum::engine {

class TemporaryDocument {
 public:
  TemporaryDocument(const DocumentEngine& engine, DocumentHandle handle) : engine_(engine), handle_(handle) {}
  TemporaryDocument(const TemporaryDocument&) = delete;
  TemporaryDocument& operator=(const TemporaryDocument&) = delete;
  ~TemporaryDocument() { engine_.release_document(handle_); }
  DocumentHandle handle() const { return handle_; }

 private:
  const DocumentEngine& engine_;
  DocumentHandle handle_;
};

}  // namespace vellum::engine
