#pragma once
// Test builds only: a way onto the render thread for tests of the engine itself.

#include <functional>

#include "engine_state.hpp"
#include "request_path.hpp"

namespace vellum::engine {

// Runs body on the render thread, with the engine and the task channel, and waits for it.
// An exception thrown by body kills the render thread the way a failing handler does; the
// call then throws FatalInternalError like any other call that lost its reply.
void run_on_render_thread(const EngineHandle& engine, std::function<void(Engine&, detail::RequestChannel&)> body);

}  // namespace vellum::engine
