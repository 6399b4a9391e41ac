#include "invocation.hpp"

#include "vellum/records/codec.hpp"

namespace vellum::commands {

std::string json_string_text(std::string_view text) { return records::to_json_text(std::string(text)); }

Answer reject(const records::CommandError& error) { return Answer{false, records::to_json_text(error)}; }

}  // namespace vellum::commands
