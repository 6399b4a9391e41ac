#pragma once
// The composition root: builds the back end the shell serves.

#include <expected>
#include <string>

#include "vellum/shell/backend.hpp"

namespace vellum::app {

// Called once by the shell's setup hook, on the main loop.
std::expected<shell::Backend, std::string> compose_backend(shell::ShellServices services);

}  // namespace vellum::app
