#include "vellum/flows/flow.hpp"

namespace vellum::session {

std::string default_stamp_anchor() { return "bottomCenter"; }
std::string default_stamp_font() { return "helvetica"; }
std::string default_watermark_location() { return "full"; }
std::string default_output_pattern() { return "{name}-processed.pdf"; }
OutputSettings default_output_settings() { return OutputSettings{default_output_pattern(), OnConflict::KeepBoth}; }

}  // namespace vellum::session
