// The life of a document (open, save, save as, close), its history (undo, redo), and the
// windows. Each is one session operation; nothing is decided here.

#include <cstdint>
#include <optional>
#include <string>

#include "table.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"

namespace vellum::commands {

namespace {

using std::uint64_t;

// Paths come as FilePath, which the reader refuses with a NUL inside.
auto open_document(const Invocation& in, records::FilePath path, std::optional<std::string> password) {
  return session::session_open(in.state(), path.text, password);
}

auto save_document_as(const Invocation& in, uint64_t handle, records::FilePath path) {
  return session::session_save_as(in.state(), handle, path.text);
}

// The page asks this after it has dealt with unsaved documents, so it goes at once, without
// another close request.
void close_window(const Invocation& in) { in.app.windows.destroy_calling_window(); }

// A label that names no window is not an error.
void close_window_by_label(const Invocation& in, std::string label) { in.app.windows.destroy_window(label); }

constexpr CommandEntry kDocumentCommands[] = {
    command<&open_document>("open_document", {"path", "password"}),
    command<&session::session_save>("save_document", {"handle"}),
    command<&save_document_as>("save_document_as", {"handle", "path"}),
    // Never fails once its argument is read: an unknown handle is already closed.
    command<&session::session_close>("close_document", {"handle"}),
    command<&session::session_undo>("undo_cmd", {"handle"}),
    command<&session::session_redo>("redo_cmd", {"handle"}),
    command<&close_window>("close_window").on_main_loop().without_state(),
    command<&close_window_by_label>("close_window_by_label", {"label"}).on_main_loop().without_state(),
};

}  // namespace

std::span<const CommandEntry> document_commands() { return kDocumentCommands; }

}  // namespace vellum::commands
