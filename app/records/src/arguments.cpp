#include "vellum/records/arguments.hpp"

#include <nlohmann/json.hpp>

namespace vellum::records {
namespace {

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

std::string unknown_command_text(std::string_view command) { return join({"command ", command, " not found"}); }

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
  return join({"invalid args `", key, "` for command `", command, "`: ", reason});
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return join({"command ", command, " missing required key ", key});
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
  return join({"state not managed for field `", key, "` on command `", command, "`"});
}

const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto& object = args.get_ref<const nlohmann::json::object_t&>();
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace vellum::records
