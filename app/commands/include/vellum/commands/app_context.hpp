#pragma once
// Building the application's command handler: the table of named commands over one session.
//
// The composition root (the application's start-up, or the test driver) owns everything here
// and keeps it alive for as long as the handler it builds.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vellum/commands/export_control.hpp"
#include "vellum/commands/flow_control.hpp"
#include "vellum/commands/handler.hpp"

namespace vellum::session {
struct SessionState;
}

namespace vellum::commands {

// What the commands are given besides their JSON arguments.
struct AppContext {
  // The one session: the engine handle, the working copies, the document table, the histories.
  std::shared_ptr<session::SessionState> state;
  // The application's windows (close_window, close_window_by_label); must outlive the handler.
  WindowHost& windows;
  // Where background commands run; must outlive the handler.
  BackgroundRunner& background;
  // The batch flows' cancel flag and running runs, shared by every command.
  std::shared_ptr<FlowRunControl> flows = std::make_shared<FlowRunControl>();
  // The page-images export's stop, shared the same way.
  std::shared_ptr<ExportStop> page_images = std::make_shared<ExportStop>();
  // The per-user data folder of the application (the saved flows live there), or why it is
  // not known.
  std::expected<std::filesystem::path, std::string> data_folder =
      std::unexpected(std::string("the application's data folder is not known"));
};

// $XDG_DATA_HOME/<identifier>, or $HOME/.local/share/<identifier> without it (a relative
// XDG_DATA_HOME is ignored, as the base directory rules say); the error when neither is set.
std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view identifier);

// The dispatcher over every command of the table. It holds no state of its own beyond the
// context and may serve calls from any thread; the commands that must run on the main loop say
// so through needs_main_loop.
std::unique_ptr<CommandHandler> make_command_handler(AppContext context);

}  // namespace vellum::commands
