/*
 * Runs is_navigation_key over a table of key values and modifier states, setting keys that would
 * reload the page or move through its history against close neighbours that must still reach it.
 */
#include "gtk/navigation_keys.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(NavigationKeys, ReloadAndHistoryKeysOnly) {
  const auto none = static_cast<GdkModifierType>(0);
  const auto ctrl = GDK_CONTROL_MASK;
  const auto shift = GDK_SHIFT_MASK;
  const auto alt = GDK_MOD1_MASK;
  // In C++ the | of these two enumerators gives an int, hence the cast back.
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const auto ctrl_alt = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK);
  struct Case {
    guint key;
    GdkModifierType state;
    bool navigates;
  };
  // Modifiers decide as much as keys: Left counts with Alt alone, but not bare, with Ctrl or with
  // Ctrl+Alt. R appears in both letter cases because Shift changes the key value.
  const Case cases[] = {
      {GDK_KEY_F5, none, true},
      {GDK_KEY_F5, ctrl, true},
      {GDK_KEY_F5, shift, true},
      {GDK_KEY_r, ctrl, true},
      {GDK_KEY_R, ctrl_shift, true},
      {GDK_KEY_Left, alt, true},
      {GDK_KEY_Right, alt, true},
      {GDK_KEY_KP_Left, alt, true},
      {GDK_KEY_Back, none, true},
      {GDK_KEY_Forward, none, true},
      {GDK_KEY_Reload, none, true},
      {GDK_KEY_Refresh, none, true},
      {GDK_KEY_HomePage, none, true},
      // Typing, word moves and the page's own shortcuts go on to the page.
      {GDK_KEY_r, none, false},
      {GDK_KEY_R, shift, false},
      {GDK_KEY_r, ctrl_alt, false},
      {GDK_KEY_Left, none, false},
      {GDK_KEY_Left, ctrl, false},
      {GDK_KEY_Left, ctrl_alt, false},
      {GDK_KEY_Right, shift, false},
      {GDK_KEY_F4, none, false},
      {GDK_KEY_F6, none, false},
      {GDK_KEY_BackSpace, none, false},
      {GDK_KEY_BackSpace, alt, false},
      {GDK_KEY_z, ctrl, false},
      {GDK_KEY_s, ctrl, false},
      {GDK_KEY_Page_Down, none, false},
      {GDK_KEY_space, none, false},
  };
  for (const auto& c : cases) {
    // The key name and state are printed because a failing row would otherwise show only two
    // booleans.
    EXPECT_EQ(is_navigation_key(c.key, c.state), c.navigates) << gdk_keyval_name(c.key) << " state " << c.state;
  }
}

}  // namespace vellum::shell
