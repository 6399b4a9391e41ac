// Comparison of two files on disk, by text and (when asked) by rendered pixels; the open
// documents are not involved, and no session lock is taken.

#include "table.hpp"
#include "vellum/session/compare.hpp"
#include "vellum/session/state.hpp"

namespace vellum::commands {

namespace {

auto compare_documents_cmd(const Invocation& in, session::CompareRequest request) {
  return session::session_compare_documents(*in.state().engine, request);
}

constexpr CommandEntry kEntries[] = {
    command<&compare_documents_cmd>("compare_documents_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> compare_commands() { return kEntries; }

}  // namespace vellum::commands
