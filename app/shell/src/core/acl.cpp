/*
 * Decides whether a window may call a command, by looking its key up in a fixed list. A key's
 * position in that list is its ShellKey value, so one array serves the check and the conversions
 * in both directions. Adding or moving a key means changing the list and the enum together.
 */
#include "core/acl.hpp"

#include <algorithm>
#include <array>

namespace vellum::shell {
namespace {

constexpr std::string_view kShellPrefix = "plugin:";

// The keys in the order of ShellKey. The window-changing core commands, and every key the
// shell has no handler for, are absent: the page gets "not allowed" for them.
constexpr std::array<std::string_view, 19> kGrants = {
    "plugin:app|version",      "plugin:app|name",        "plugin:app|identifier",
    "plugin:event|listen",     "plugin:event|unlisten",  "plugin:event|emit",
    "plugin:event|emit_to",    "plugin:dialog|open",     "plugin:dialog|save",
    "plugin:dialog|message",   "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    "plugin:process|exit",     "plugin:process|restart", "plugin:updater|check",
    "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
    "plugin:resources|close",
};
// Checks the count only. Two swapped texts would still compile and each would answer as the
// other's key, so the order is kept by hand.
static_assert(kGrants.size() == static_cast<std::size_t>(ShellKey::ResourcesClose) + 1, "one text for each ShellKey");

}  // namespace

AclVerdict check_acl(std::string_view key, std::string_view window_label) {
  // Tested before the window, so a program command gets this verdict from whichever window calls.
  if (!key.starts_with(kShellPrefix)) return AclVerdict::ProgramCommand;
  if (window_label != "main") return AclVerdict::NotAllowed;
  return shell_key(key) ? AclVerdict::Granted : AclVerdict::NotAllowed;
}

std::optional<ShellKey> shell_key(std::string_view key) {
  const auto* found = std::find(kGrants.begin(), kGrants.end(), key);
  if (found == kGrants.end()) return std::nullopt;
  // "plugin:event|listen" is found at index 3, which is ShellKey::EventListen.
  return static_cast<ShellKey>(found - kGrants.begin());
}

std::string_view shell_key_text(ShellKey key) { return kGrants[static_cast<std::size_t>(key)]; }

std::string not_allowed_text(std::string_view key) {
  std::string text = "Command ";
  text += key;
  text += " not allowed by ACL";
  return text;
}

std::size_t granted_key_count() { return kGrants.size(); }

}  // namespace vellum::shell
