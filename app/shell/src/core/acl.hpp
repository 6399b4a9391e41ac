#pragma once
// The permission list of the shell's own commands ("plugin:<part>|<command>"), compiled in.

#include <string>
#include <string_view>

namespace vellum::shell {

enum class AclVerdict {
  ProgramCommand,  // not a shell key: the program's own commands skip the list
  Granted,
  NotAllowed,
};

// Checks a key for the calling window. Only the window "main" holds grants.
AclVerdict check_acl(std::string_view key, std::string_view window_label);

// "Command <key> not allowed by ACL"
std::string not_allowed_text(std::string_view key);

// The number of granted keys (for the tests).
std::size_t granted_key_count();

}  // namespace vellum::shell
