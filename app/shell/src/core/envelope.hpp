#pragma once
// The one value the shell answers every IPC call with: {"ok": reply} or {"err": error}.

#include <string>
#include <string_view>

namespace vellum::shell {

// From a command's answer (JSON text). Text that is not JSON becomes a shell error.
std::string envelope_of(bool ok, std::string_view json);

// A rejection with the shell's own text, as a JSON string.
std::string shell_error_envelope(std::string_view text);

// A text as a JSON string value.
std::string json_string(std::string_view text);

}  // namespace vellum::shell
