/*
 * Small helpers around one call: reaching the session's engine, testing the arguments' shape, and
 * writing text or an error as JSON.
 */
#include "invocation.hpp"

#include <nlohmann/json.hpp>

#include "vellum/records/codec.hpp"
#include "vellum/session/state.hpp"

namespace vellum::commands {

const engine::PdfEngine& Invocation::engine() const { return *app.state->engine; }

bool is_argument_object(const nlohmann::json& args) { return args.is_object(); }

std::string json_string_text(std::string_view text) { return records::to_json_text(std::string(text)); }

// The false marks the answer as a failure; its JSON is the error.
Answer reject(const records::CommandError& error) { return Answer{false, records::to_json_text(error)}; }

}  // namespace vellum::commands
