#pragma once
// The seam between the shell and the back end (engine, session, command layer). The shell calls a
// StartBackend once, on the main loop, after the window exists and before the page loads; what it
// returns serves the whole run.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vellum/commands/handler.hpp"
#include "vellum/shell/tile_source.hpp"

namespace vellum::shell {

// What the shell lends the back end. Both outlive the back end.
struct ShellServices {
  commands::WindowHost& windows;
  commands::BackgroundRunner& background;
  // The folder holding a Pdfium library, or none: bind it by name through the system search.
  std::optional<std::filesystem::path> pdfium_folder;
};

struct Backend {
  std::shared_ptr<commands::CommandHandler> commands;
  std::shared_ptr<TileSource> tiles;
  // True when an open document has unsaved changes. Runs on the command thread.
  std::function<bool()> has_dirty_documents;
  // Closes every open document (working copies removed). Runs on the command thread, at exit
  // and before a restart.
  std::function<void()> close_all_documents;
};

// Answers the started back end, or the message that ends start-up (written to standard error).
using StartBackend = std::function<std::expected<Backend, std::string>(ShellServices services)>;

}  // namespace vellum::shell
