#pragma once
// How the errors of the layers below become the CommandError a call rejects with. Each
// conversion keeps the lower error's own payload: a session error's text or handle is moved
// unchanged (never its "I/O error: ..." sentence), an engine error becomes its display text.

#include "vellum/engine/error.hpp"
#include "vellum/records/command_error.hpp"
#include "vellum/session/error.hpp"

namespace vellum::commands {

records::CommandError command_error_from_session_error(session::SessionError error);
records::CommandError command_error_from_engine_error(const engine::EngineError& error);

}  // namespace vellum::commands
