#pragma once
// The permission list of the shell's own commands ("plugin:<part>|<command>"), compiled in.

#include <optional>
#include <string>
#include <string_view>

namespace vellum::shell {

enum class AclVerdict {
  ProgramCommand,  // not a shell key: the program's own commands skip the list
  Granted,
  NotAllowed,
};

// Every shell key the main window may call, each one the shell answers. The dispatcher switches
// over these without a default, so a key granted here and handled nowhere does not compile.
enum class ShellKey {
  AppVersion,
  AppName,
  AppIdentifier,
  EventListen,
  EventUnlisten,
  EventEmit,
  EventEmitTo,
  DialogOpen,
  DialogSave,
  DialogMessage,
  OpenerOpenUrl,
  OpenerRevealItemInDir,
  ProcessExit,
  ProcessRestart,
  UpdaterCheck,
  UpdaterDownload,
  UpdaterInstall,
  UpdaterDownloadAndInstall,
  ResourcesClose,
};

// Checks a key for the calling window. Only the window "main" holds grants.
AclVerdict check_acl(std::string_view key, std::string_view window_label);

// The granted key of that text, or none.
std::optional<ShellKey> shell_key(std::string_view key);

// "plugin:<part>|<command>" of a granted key.
std::string_view shell_key_text(ShellKey key);

// "Command <key> not allowed by ACL"
std::string not_allowed_text(std::string_view key);

// The number of granted keys (for the tests).
std::size_t granted_key_count();

}  // namespace vellum::shell
