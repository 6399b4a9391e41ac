#pragma once
// Naming a flow's outputs: the stem of an input's name, the output pattern with its one
// placeholder "{name}", the characters a file name may not hold, the extension of the output's
// kind, and the numbered names tried when a name is taken. Pure text: the host that writes
// (host.hpp) decides which names are taken.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vellum/flows/flow.hpp"

namespace vellum::flows {

// The last path component (after the last "/" or "\") without its extension: the text from the
// last "." on, when that "." is not the first character and what follows it is neither empty
// nor holds white space. report.final.pdf gives report.final; .profile, notes. and
// "scan 03.from phone" stay whole.
std::string input_stem(std::string_view name);

// "pdf", "md", "txt".
std::string_view output_extension(OutputKind kind);

// Each of " * / : < > ? \ | and every control character (below U+0020, U+007F, U+0080 to
// U+009F) becomes "-".
std::string sanitize_file_name(std::string_view text);

// The pattern (blank: "{name}-processed.pdf") with "{name}" replaced by the stem, sanitised,
// trimmed of white space and dots at both ends, one ending .pdf, .md or .txt dropped (any
// case), then the kind's extension: {name}.pdf, Q3 report, Markdown gives "Q3 report.md".
// Falls back to the stem, then "output", when nothing is left. Never fails.
std::string flow_output_name(std::string_view pattern, std::string_view stem, OutputKind kind);

// The n-th name to try for a file called name: name itself for n below 2, else the base (the
// text before the last "." that is not the first character), " (n)" and the ending:
// invoice (2).pdf, notes (2). for "notes.", .profile (2) for ".profile".
std::string numbered_output_name(std::string_view name, std::uint64_t n);

// The first of name, name (2), name (3), ... that taken answers false for; no upper limit.
std::string unique_output_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace vellum::flows
