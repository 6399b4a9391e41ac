#pragma once
// The application shell: one GTK window with the web view, started by main.

#include "vellum/shell/asset_table.hpp"
#include "vellum/shell/backend.hpp"

namespace vellum::shell {

// Runs the application until its window is gone (or exit/restart is asked); answers the process
// exit status. Command-line arguments are not read, except the test builds' own switches.
int run_app(int argc, char** argv, const AssetTable& assets, StartBackend start_backend);

}  // namespace vellum::shell
