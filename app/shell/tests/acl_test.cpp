/*
 * Pins down which command keys may be called. The first test walks all granted keys and checks
 * that text and key convert both ways, the second tries keys that must be refused, and the third
 * shows that names outside the plugin prefix get a verdict of their own. A new key must be added
 * to the count here.
 */
#include "core/acl.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vellum::shell {

// The dispatcher answers each ShellKey (its switch has no default), so a key is granted exactly
// when it has a text here and a handler there.
TEST(Acl, GrantsExactlyTheKeysTheShellAnswers) {
  EXPECT_EQ(granted_key_count(), 19u);
  std::set<std::string_view> texts;
  for (std::size_t i = 0; i < granted_key_count(); ++i) {
    // The cast relies on the enumerators running from 0 without gaps.
    const auto key = static_cast<ShellKey>(i);
    const std::string_view text = shell_key_text(key);
    // insert reports false for a text already seen, so two keys sharing one text fail here.
    EXPECT_TRUE(texts.insert(text).second) << text;
    EXPECT_EQ(shell_key(text), key) << text;
    EXPECT_EQ(check_acl(text, "main"), AclVerdict::Granted) << text;
  }
  for (const char* key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:opener|open_url",
                          "plugin:opener|reveal_item_in_dir", "plugin:process|exit", "plugin:process|restart",
                          "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:app|version",
                          "plugin:updater|check", "plugin:resources|close"}) {
    EXPECT_TRUE(texts.contains(key)) << key;
  }
}

TEST(Acl, RefusesWindowChangingKeysKeysWithoutAHandlerAndNearMisses) {
  // Besides unlisted commands, these include near misses of a granted key: another case, a
  // trailing space, and the prefix alone.
  for (const char* key : {"plugin:window|set_size", "plugin:window|close", "plugin:window|minimize",
                          "plugin:window|title", "plugin:menu|new", "plugin:tray|new", "plugin:path|join",
                          "plugin:app|bundle_type", "plugin:webview|internal_toggle_devtools", "plugin:dialog|Open",
                          "plugin:dialog|open ", "plugin:dialog", "plugin:", "plugin:fs|read_file"}) {
    EXPECT_EQ(check_acl(key, "main"), AclVerdict::NotAllowed) << key;
    EXPECT_FALSE(shell_key(key)) << key;
  }
  // The key is a granted one; only the second argument differs, so a grant holds for "main" and
  // not for "other".
  EXPECT_EQ(check_acl("plugin:dialog|open", "other"), AclVerdict::NotAllowed);
  EXPECT_EQ(not_allowed_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

TEST(Acl, ProgramCommandsSkipTheList) {
  EXPECT_EQ(check_acl("open_document", "main"), AclVerdict::ProgramCommand);
  EXPECT_EQ(check_acl("close_window", "main"), AclVerdict::ProgramCommand);
  // The prefix is matched by case, so a capital P makes this a program command, not a refused
  // plugin key.
  EXPECT_EQ(check_acl("Plugin:dialog|open", "main"), AclVerdict::ProgramCommand);
}

}  // namespace vellum::shell
