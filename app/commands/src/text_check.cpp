// The checks of JSON text before it is parsed, for the shells and the updater: their own file,
// so a program that needs only them links nothing else of the command layer.

#include "vellum/commands/handler.hpp"
#include "vellum/records/arguments.hpp"

namespace vellum::commands {

std::optional<std::string> call_text_problem(std::string_view text) { return records::call_text_problem(text); }

std::optional<std::string> json_text_problem(std::string_view text) { return records::json_text_problem(text); }

}  // namespace vellum::commands
