#pragma once
// The application shell: one GTK window with the web view, started by main.

#include "vellum/shell/asset_table.hpp"
#include "vellum/shell/backend.hpp"

namespace vellum::shell {

// Runs the application until its window is gone (or exit/restart is asked); answers the process
// exit status. Plain arguments that name existing files are opened: the page gets them as a
// drop of those files once it listens for drops. The test builds read their own switches too.
int run_app(int argc, char** argv, const AssetTable& assets, StartBackend start_backend);

}  // namespace vellum::shell
