// The life of a document (open, save, save as, close), its history (undo, redo), and the
// windows. Each forwards to one session operation; nothing is decided here.

#include <cstdint>
#include <optional>
#include <string>

#include "answers.hpp"
#include "table.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"

namespace vellum::commands {

namespace {

using std::uint64_t;

Answer open_document(const Invocation& in) {
  return with_arguments<records::FilePath, std::optional<std::string>>(
      in, {"path", "password"}, [&](records::FilePath path, std::optional<std::string> password) {
        return answer_doc_info(session::session_open(in.state(), path.text, password));
      });
}

Answer save_document(const Invocation& in) {
  return with_arguments<uint64_t>(in, {"handle"}, [&](uint64_t handle) {
    return answer_doc_info(session::session_save(in.state(), handle));
  });
}

Answer save_document_as(const Invocation& in) {
  return with_arguments<uint64_t, records::FilePath>(in, {"handle", "path"}, [&](uint64_t handle, records::FilePath path) {
    return answer_doc_info(session::session_save_as(in.state(), handle, path.text));
  });
}

// Never fails once its argument is read: an unknown handle is already closed.
Answer close_document(const Invocation& in) {
  return with_arguments<uint64_t>(in, {"handle"}, [&](uint64_t handle) {
    session::session_close(in.state(), handle);
    return answer_null();
  });
}

Answer undo_cmd(const Invocation& in) {
  return with_arguments<uint64_t>(in, {"handle"}, [&](uint64_t handle) {
    return answer_doc_info(session::session_undo(in.state(), handle));
  });
}

Answer redo_cmd(const Invocation& in) {
  return with_arguments<uint64_t>(in, {"handle"}, [&](uint64_t handle) {
    return answer_doc_info(session::session_redo(in.state(), handle));
  });
}

// The page asks this after it has dealt with unsaved documents, so it goes at once, without
// another close request.
Answer close_window(const Invocation& in) {
  in.app.windows.destroy_calling_window();
  return answer_null();
}

// A label that names no window is not an error.
Answer close_window_by_label(const Invocation& in) {
  return with_arguments<std::string>(in, {"label"}, [&](const std::string& label) {
    in.app.windows.destroy_window(label);
    return answer_null();
  });
}

constexpr CommandEntry kEntries[] = {
    {"open_document", Runs::Inline, &open_document},
    {"save_document", Runs::Inline, &save_document},
    {"save_document_as", Runs::Inline, &save_document_as},
    {"close_document", Runs::Inline, &close_document},
    {"undo_cmd", Runs::Inline, &undo_cmd},
    {"redo_cmd", Runs::Inline, &redo_cmd},
    {"close_window", Runs::MainLoop, &close_window, false},
    {"close_window_by_label", Runs::MainLoop, &close_window_by_label, false},
};

}  // namespace

std::span<const CommandEntry> document_commands() { return kEntries; }

}  // namespace vellum::commands
