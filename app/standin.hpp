#pragma once
// TEMPORARY stand-in for the back end, so the window, IPC, schemes and end-to-end harness run
// before the engine, session and dispatcher exist. Delete it once compose.cpp builds the real ones.

#include "vellum/shell/backend.hpp"

namespace vellum::app {

// Knows the command table's names; answers the window commands and close_document (nothing is
// ever open), and every other command with a "not available yet" rejection. Every tile is 404.
shell::Backend make_standin_backend(shell::ShellServices services);

}  // namespace vellum::app
