// Form fields: filling by name, a field's style, creating and restyling fields. The listing is
// the engine's and sits with the reading commands. Each command is the session's operation as
// it is; a fill reaches the engine before the document table, so a handle that is not open
// answers the engine's "unknown document handle" text.

#include "table.hpp"
#include "vellum/services/forms.hpp"

namespace vellum::commands {

namespace {

constexpr CommandEntry kFormCommands[] = {
    command<&services::fill_form_fields>("fill_form_fields_cmd", {"request"}),
    command<&services::form_field_style>("form_field_style_cmd", {"request"}),
    command<&services::create_form_field>("create_form_field_cmd", {"request"}),
    command<&services::update_form_field>("update_form_field_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> form_commands() { return kFormCommands; }

}  // namespace vellum::commands
