// The one place that knows every part of the back end.
//
// TEMPORARY: the engine, the session and the command dispatcher are not part of this build yet,
// so the shell is served by the stand-in of standin.hpp. At integration this function starts the
// render thread from services.pdfium_folder (a failure returns the engine's message, which ends
// start-up), creates the SessionState, and answers:
//   commands             the dispatcher, given services.windows and services.background
//   tiles                a TileSource over the engine's request_render_cached
//   has_dirty_documents  whether any entry of the document table is dirty
//   close_all_documents  session_close for every open handle

#include "compose.hpp"

#include "standin.hpp"

namespace vellum::app {

std::expected<shell::Backend, std::string> compose_backend(shell::ShellServices services) {
  return make_standin_backend(services);
}

}  // namespace vellum::app
