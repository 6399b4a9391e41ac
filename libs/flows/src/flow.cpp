/*
 * Supplies the default output settings: the pattern "{name}-processed.pdf", with KeepBoth for name
 * conflicts.
 */
#include "vellum/flows/flow.hpp"

namespace vellum::flows {

std::string default_output_pattern() { return "{name}-processed.pdf"; }
OutputSettings default_output_settings() { return OutputSettings{default_output_pattern(), OnConflict::KeepBoth}; }

}  // namespace vellum::flows
