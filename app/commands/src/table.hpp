#pragma once
// The command table: every command of the application, the families that hold them, and the
// dispatcher over a table.

#include <memory>
#include <span>
#include <string_view>

#include "command.hpp"

namespace vellum::commands {

// Every command, sorted by name.
std::span<const CommandEntry> command_table();

// The entry named exactly name (byte for byte), or nullptr.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// The families.
std::span<const CommandEntry> document_commands();
std::span<const CommandEntry> page_commands();
std::span<const CommandEntry> reading_commands();
std::span<const CommandEntry> annotation_commands();
std::span<const CommandEntry> document_tool_commands();
std::span<const CommandEntry> signature_commands();
std::span<const CommandEntry> form_commands();
std::span<const CommandEntry> export_commands();
std::span<const CommandEntry> ocr_commands();
std::span<const CommandEntry> flow_commands();
std::span<const CommandEntry> redaction_commands();
std::span<const CommandEntry> text_editing_commands();
std::span<const CommandEntry> compare_commands();

// The dispatcher over any table (the application's, or a test's own).
std::unique_ptr<CommandHandler> make_dispatcher(AppContext context, std::span<const CommandEntry> table);

}  // namespace vellum::commands
