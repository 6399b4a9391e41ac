#pragma once
// Keys with which a browser reloads its page or moves through its history. The window holds one
// page whose state is the user's open work, so these keys never reach the web view.

#include <gdk/gdk.h>

namespace vellum::shell {

// F5 (with any modifier), Ctrl+R and Ctrl+Shift+R, Alt+Left and Alt+Right, and the keyboard's
// own Back, Forward, Reload, Refresh and Home Page keys.
bool is_navigation_key(guint keyval, GdkModifierType state);

}  // namespace vellum::shell
