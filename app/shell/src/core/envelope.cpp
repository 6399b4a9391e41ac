/*
 * Wraps a command's JSON answer by joining text, after checking that it parses, so the reply keeps
 * its exact bytes.
 */
#include "core/envelope.hpp"

#include <nlohmann/json.hpp>

namespace vellum::shell {

std::string json_string(std::string_view text) {
  // Replaces invalid UTF-8 with U+FFFD; the default handler would throw.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string envelope_of(bool ok, std::string_view json) {
  if (!nlohmann::json::accept(json)) {
    return shell_error_envelope("the command answered with text that is not JSON");
  }
  std::string envelope = ok ? "{\"ok\":" : "{\"err\":";
  envelope += json;
  envelope += '}';
  return envelope;
}

std::string shell_error_envelope(std::string_view text) { return "{\"err\":" + json_string(text) + "}"; }

}  // namespace vellum::shell
