#pragma once
// The command table: each command's name, where it runs, and its wrapper (bind the arguments,
// call the body, write the answer). The command families add their entries here.

#include <span>
#include <string_view>

#include "invocation.hpp"

namespace vellum::commands {

enum class Runs {
  Inline,      // inside the call, on the thread that delivers it
  MainLoop,    // inside the call, but the shell must deliver it on its main loop (windows)
  Background,  // as a task of the background runner; the call is taken at once
};

struct CommandEntry {
  std::string_view name;
  Runs runs = Runs::Inline;
  Answer (*run)(const Invocation&) = nullptr;
  // The session is its first parameter: without one the call is refused before any argument
  // is read.
  bool takes_state = true;
};

// Every command, sorted by name.
std::span<const CommandEntry> command_table();

// The entry named exactly name (byte for byte), or nullptr.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// The families.
std::span<const CommandEntry> document_commands();
std::span<const CommandEntry> page_commands();
std::span<const CommandEntry> reading_commands();

// The dispatcher over any table (the application's, or a test's own).
std::unique_ptr<CommandHandler> make_dispatcher(AppContext context, std::span<const CommandEntry> table);

}  // namespace vellum::commands
