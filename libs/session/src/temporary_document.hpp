#pragma once
// An engine document that no session entry names (the form fill's own copy, the two files of a
// comparison), released whatever happens.

#include "vellum/engine/engine.hpp"

namespace vellum::session {

class TemporaryDocument {
 public:
  TemporaryDocument(const engine::PdfEngine& engine, engine::DocumentHandle handle) : engine_(engine), handle_(handle) {}
  TemporaryDocument(const TemporaryDocument&) = delete;
  TemporaryDocument& operator=(const TemporaryDocument&) = delete;
  ~TemporaryDocument() { engine_.release_document(handle_); }
  engine::DocumentHandle handle() const { return handle_; }

 private:
  const engine::PdfEngine& engine_;
  engine::DocumentHandle handle_;
};

}  // namespace vellum::session
