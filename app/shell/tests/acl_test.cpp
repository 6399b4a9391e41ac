#include "core/acl.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(Acl, GrantsTheDefaultSetsOfTheMainWindow) {
  EXPECT_EQ(granted_key_count(), 103u);
  for (const char* key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
                          "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:process|exit",
                          "plugin:process|restart", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:event|emit", "plugin:app|version", "plugin:window|title", "plugin:updater|check"}) {
    EXPECT_EQ(check_acl(key, "main"), AclVerdict::Granted) << key;
  }
}

TEST(Acl, RefusesWindowChangingKeysAndNearMisses) {
  for (const char* key : {"plugin:window|set_size", "plugin:window|close", "plugin:window|minimize",
                          "plugin:dialog|Open", "plugin:dialog|open ", "plugin:dialog", "plugin:", "plugin:fs|read_file"}) {
    EXPECT_EQ(check_acl(key, "main"), AclVerdict::NotAllowed) << key;
  }
  EXPECT_EQ(check_acl("plugin:dialog|open", "other"), AclVerdict::NotAllowed);
  EXPECT_EQ(not_allowed_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

TEST(Acl, ProgramCommandsSkipTheList) {
  EXPECT_EQ(check_acl("open_document", "main"), AclVerdict::ProgramCommand);
  EXPECT_EQ(check_acl("close_window", "main"), AclVerdict::ProgramCommand);
  EXPECT_EQ(check_acl("Plugin:dialog|open", "main"), AclVerdict::ProgramCommand);
}

}  // namespace vellum::shell
