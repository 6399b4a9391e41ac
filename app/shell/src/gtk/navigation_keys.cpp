/*
 * Decides from the key value and the Ctrl and Alt bits alone; other modifier bits are ignored.
 */
#include "gtk/navigation_keys.hpp"

namespace vellum::shell {

bool is_navigation_key(guint keyval, GdkModifierType state) {
  const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
  const bool alt = (state & GDK_MOD1_MASK) != 0;
  switch (keyval) {
    case GDK_KEY_F5:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Reload:
    case GDK_KEY_Refresh:
    case GDK_KEY_HomePage: return true;
    // Shift or Caps Lock turns r into R, so both are matched.
    case GDK_KEY_r:
    case GDK_KEY_R: return ctrl && !alt;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right: return alt && !ctrl;
    default: return false;
  }
}

}  // namespace vellum::shell
