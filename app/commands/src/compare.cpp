// Comparison by text and (when asked) by rendered pixels: of two files on disk, or, given its
// handle, of the open document as it is now against a file on disk. The password, when given,
// unlocks the file at pathB.

#include <cstdint>
#include <optional>
#include <string>

#include "table.hpp"
#include "vellum/services/compare.hpp"
#include "vellum/session/state.hpp"

namespace vellum::commands {

namespace {

auto compare_documents_cmd(const Invocation& in, services::CompareRequest request, std::optional<std::uint64_t> handle,
                           std::optional<std::string> password) {
  if (handle) return services::compare_open_document(in.state(), *handle, request, password);
  return services::compare_documents(*in.state().engine, request, password);
}

constexpr CommandEntry kCompareCommands[] = {
    command<&compare_documents_cmd>("compare_documents_cmd", {"request", "handle", "password"}),
};

}  // namespace

std::span<const CommandEntry> compare_commands() { return kCompareCommands; }

}  // namespace vellum::commands
