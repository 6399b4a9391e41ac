// The updater's keys: check, download, install, download_and_install, and closing a pending
// update's resource. The updater answers on the main loop, after the events of the same call.

#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "gtk/shell.hpp"

namespace vellum::shell {
namespace {

using nlohmann::json;

constexpr std::string_view kUpdaterPrefix = "plugin:updater|";

// Wraps the page's answer as the updater's. It captures a copy, because the updater may call it
// after run_updater_command has returned; a success value goes into the envelope as it is.
updater::Updater::Answer to_envelope(const ShellAnswer& answer) {
  return [answer](std::expected<std::string, updater::UpdateError> result) {
    answer(result ? envelope_of(true, *result) : shell_error_envelope(result.error().message()));
  };
}

// Accepts non-negative whole numbers only: a missing rid, -1 or "3" gives nothing.
std::optional<std::uint64_t> rid_argument(const json& args) {
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) return std::nullopt;
  return args["rid"].get<std::uint64_t>();
}

// The page's channel named by "onEvent"; without one the events go nowhere.
updater::Updater::Events events_of(Shell& shell, const json& args) {
  if (!args.is_object() || !args.contains("onEvent") || !args["onEvent"].is_string()) return {};
  const auto id = channel_id(args["onEvent"].get<std::string>());
  if (!id) return {};
  // The callback keeps this plain pointer, so the Shell has to outlive the updater's events.
  Shell* target = &shell;
  return [target, id = *id](std::string message) { send_to_channel(*target, id, message); };
}

}  // namespace

// Returns false without answering for a key it does not handle; after true, the answer has been
// given or is left to the updater.
bool run_updater_command(Shell& shell, const std::string& key, const std::string& args_json,
                         const ShellAnswer& answer) {
  const bool resources = key == "plugin:resources|close";
  if (!resources && !key.starts_with(kUpdaterPrefix)) return false;
  // "plugin:updater|check" becomes "check". The resources key stays whole and is told apart by the
  // flag, so it matches no command name.
  const std::string command = key.substr(resources ? 0 : kUpdaterPrefix.size());
  if (!shell.updater) {
    answer(shell_error_envelope("updates are not set up in this build"));
    return true;
  }
  auto& updater = *shell.updater;
  const json args = json::parse(args_json, nullptr, false);
  // check comes first because it takes no rid; each command after it needs one.
  if (command == "check") {
    updater.check(to_envelope(answer));
    return true;
  }
  const auto rid = rid_argument(args);
  if (!rid) {
    answer(shell_error_envelope("invalid args `rid` for command `" + key + "`: the command is missing it"));
    return true;
  }
  if (resources) {
    updater.close(*rid);
    answer(envelope_of(true, "null"));
  } else if (command == "download") {
    updater.download(*rid, events_of(shell, args), to_envelope(answer));
  } else if (command == "install") {
    updater.install(*rid, to_envelope(answer));
  } else if (command == "download_and_install") {
    updater.download_and_install(*rid, events_of(shell, args), to_envelope(answer));
  } else {
    return false;
  }
  return true;
}

}  // namespace vellum::shell
