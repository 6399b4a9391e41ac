/*
 * Joins the command families into one table sorted by name, built on first use, and gives that
 * table to the dispatcher.
 */
#include "table.hpp"

#include <algorithm>
#include <vector>

namespace vellum::commands {

std::span<const CommandEntry> command_table() {
  // Static, so the returned span stays valid after the call; the language makes this first
  // initialisation thread-safe.
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all;
    for (auto family : {document_commands(), page_commands(), reading_commands(), form_commands(), export_commands(),
                        annotation_commands(), signature_commands(), document_tool_commands(), flow_commands(),
                        ocr_commands(), redaction_commands(), text_editing_commands(), compare_commands()}) {
      all.insert(all.end(), family.begin(), family.end());
    }
    // Sorting removes no duplicates: two entries with one name would both stay, in unspecified
    // order.
    std::sort(all.begin(), all.end(), [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
    return all;
  }();
  return table;
}

std::unique_ptr<CommandHandler> make_command_handler(AppContext context) {
  return make_dispatcher(std::move(context), command_table());
}

}  // namespace vellum::commands
