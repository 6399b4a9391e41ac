#pragma once
// Damaged files that other readers open. A file the document layer cannot read, whose page tree
// it walks short of other readers, or whose pages it counts otherwise than the renderer, is read
// again another way, and the read whose pages the renderer then finds alike becomes the working
// copy (written anew, so that every save of it is a clean file).

#include <expected>

#include "vellum/doc/model.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/error.hpp"

namespace vellum::session {

// The ways of reading a damaged file again, in the order they are tried.
enum class RepairSource {
  Model,     // the model read, its page tree rebuilt as other readers walk it
  Renderer,  // what the renderer made of the file (its own repair), read back, its tree rebuilt where needed
};

// The model of the file read again from source, written whole: its bytes (model.bytes) are the
// file the working copy becomes. engine_document is the renderer's document of the file; model
// the model read, when it was (Model needs it). Errors: Doc (the read or the writing failed),
// Engine (the renderer could not write what it read).
std::expected<doc::DocModel, SessionError> repaired_model(const engine::PdfEngine& engine,
                                                          engine::DocumentHandle engine_document,
                                                          const doc::DocModel* model, RepairSource source);

}  // namespace vellum::session
