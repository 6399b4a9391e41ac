// What the view may do: navigation stays on the page's origin, the loaded page is never thrown
// away without the unsaved-work question (no reload by key or menu, none after a crash without
// asking), closing waits for the page's unsaved-work check, dropped files go to the page as paths.

#include <nlohmann/json.hpp>

#include "core/origin.hpp"
#include "gtk/navigation_keys.hpp"
#include "gtk/shell.hpp"
#include "gtk/uri_list.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::shell {
namespace {

constexpr std::string_view kCloseRequested = "close-requested";
constexpr std::string_view kDragDrop = "vellum://drag-drop";

// Only a link the user clicked may leave the app, and only to the system's handler.
void hand_to_opener(Shell& shell, WebKitNavigationAction* action, const char* uri) {
  if (!webkit_navigation_action_is_user_gesture(action) || uri == nullptr || !opener_may_open(uri)) return;
  std::string failure;
  if (!open_with_system(shell, uri, failure)) g_warning("%s", failure.c_str());
}

void reload_when_allowed(Shell& shell);

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_on_origin(uri, shell.origin)) {
    // The page is a single document: once loaded, loading it again (a reload from the page, a
    // development server's reload, history) would lose every open tab, so that goes through
    // the unsaved-work question and comes back here allowed.
    const char* current = webkit_web_view_get_uri(view);
    const bool keeps_page = is_fragment_jump(uri, current != nullptr ? current : "");
    if (!shell.page_committed || shell.reload_allowed || keeps_page) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    reload_when_allowed(shell);
    return TRUE;
  }
  // Off the origin, or a new window: refused. Subframes (also about:blank and srcdoc ones) fall
  // under this rule too, and the page's policy refuses frames on the origin.
  webkit_policy_decision_ignore(decision);
  hand_to_opener(shell, action, uri);
  return TRUE;
}

void close_now_or_ask(Shell& shell) {
  if (shell.close_check_running) return;
  if (!shell.backend.has_dirty_documents || !shell.command_thread) {
    shell.destroy_main_window();
    return;
  }
  shell.close_check_running = true;
  Shell* self = &shell;
  auto queue = shell.main_queue;
  auto has_dirty = shell.backend.has_dirty_documents;
  // The question goes through the command thread so that a running command never blocks the window.
  shell.command_thread->post([self, queue, has_dirty] {
    bool dirty = false;
    try {
      dirty = has_dirty();
    } catch (const std::exception&) {
      dirty = true;  // unknown state: ask
    }
    queue->post([self, dirty] {
      if (!dirty) {
        self->close_check_running = false;
        self->destroy_main_window();
        return;
      }
      ask_about_unsaved_work(*self, LosingWork::Close, [self](bool close) {
        self->close_check_running = false;
        if (close) self->destroy_main_window();
      });
    });
  });
}

// A new page knows none of the open documents: they are closed first (after the question when
// one is dirty), so no working copy outlives its tab.
void reload_when_allowed(Shell& shell) {
  if (shell.reload_check_running || shell.view == nullptr) return;
  shell.reload_check_running = true;
  Shell* self = &shell;
  auto queue = shell.main_queue;
  auto reload = [self, queue] {
    auto close_all = self->backend.close_all_documents;
    auto load = [self] {
      self->reload_check_running = false;
      if (self->view == nullptr) return;
      self->reload_allowed = true;
      load_page(*self);
    };
    if (!close_all || !self->command_thread) {
      load();
      return;
    }
    self->command_thread->post([close_all, queue, load] {
      try {
        close_all();
      } catch (const std::exception& error) {
        g_warning("closing the documents before a reload failed: %s", error.what());
      }
      queue->post(load);
    });
  };
  if (!shell.backend.has_dirty_documents || !shell.command_thread) {
    reload();
    return;
  }
  auto has_dirty = shell.backend.has_dirty_documents;
  shell.command_thread->post([self, queue, has_dirty, reload] {
    bool dirty = false;
    try {
      dirty = has_dirty();
    } catch (const std::exception&) {
      dirty = true;  // unknown state: ask
    }
    queue->post([self, dirty, reload] {
      if (!dirty) {
        reload();
        return;
      }
      ask_about_unsaved_work(*self, LosingWork::Reload, [self, reload](bool go_on) {
        if (go_on) {
          reload();
        } else {
          self->reload_check_running = false;
        }
      });
    });
  });
}

// The web view's own menu (Back, Forward, Stop, Reload, Inspect Element) would offer to throw
// the page away. Where the developer-extras setting is on (test builds) the inspector opens with
// Ctrl+Shift+I instead (on_key_press).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
#ifdef VELLUM_TEST_HOOKS
  ++static_cast<Shell*>(data)->context_menus_refused;
#else
  (void)data;
#endif
  return TRUE;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto state = static_cast<GdkModifierType>(event->state);
  if (is_navigation_key(event->keyval, state)) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  const bool inspect = (event->keyval == GDK_KEY_I || event->keyval == GDK_KEY_i) && (state & GDK_CONTROL_MASK) != 0 &&
                       (state & GDK_SHIFT_MASK) != 0;
  if (inspect && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) {
    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto listening = shell.listeners.find(std::string(kCloseRequested));
  const bool page_can_answer =
      !shell.web_process_gone && listening != shell.listeners.end() && !listening->second.empty();
  if (page_can_answer) {
    shell.emit_event(std::string(kCloseRequested), "null");
  } else {
    close_now_or_ask(shell);
  }
  return TRUE;  // the window goes only through destroy_main_window
}

namespace {

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.web_process_gone = true;
  shell.listeners.clear();
  g_warning("the web process ended (reason %d); closing the window no longer waits for the page", reason);
  // A page that crashed or ran out of memory is gone: it comes back, after the question when a
  // document is dirty. One ended on purpose (the view closing) is not brought back.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) reload_when_allowed(shell);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // A new document has none of the old page's listeners.
  if (event == WEBKIT_LOAD_COMMITTED) {
    shell.listeners.clear();
    shell.web_process_gone = false;
    shell.page_committed = true;
    shell.reload_allowed = false;
  }
}

}  // namespace

void emit_drop(Shell& shell, const std::vector<std::string>& paths) {
  nlohmann::json payload = {{"paths", paths}};
  shell.emit_event(std::string(kDragDrop), payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void mark_startup_paths(Shell& shell, WebKitUserContentManager* content) {
  if (shell.startup_paths.empty() || shell.startup_marker != nullptr) return;
  const std::string source = "window.__vellumStartupFiles = " + util::format_uint(shell.startup_paths.size()) + ";";
  shell.startup_marker = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, shell.startup_marker);
}

void hand_startup_paths(Shell& shell) {
  if (shell.startup_paths.empty()) return;
  const auto paths = std::move(shell.startup_paths);
  shell.startup_paths.clear();
  // A later load of the page (a reload) is a start without files.
  if (shell.startup_marker != nullptr) {
    if (shell.view != nullptr) {
      webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(shell.view),
                                                shell.startup_marker);
    }
    webkit_user_script_unref(shell.startup_marker);
    shell.startup_marker = nullptr;
  }
  emit_drop(shell, paths);
}

namespace {

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.dragged_paths.empty() && shell.drag_context == context) {
    // The files were read while they were dragged over the view: this drop is the page's event.
    const auto paths = std::move(shell.dragged_paths);
    shell.dragged_paths.clear();
    gtk_drag_finish(context, TRUE, FALSE, time);
    emit_drop(shell, paths);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    return TRUE;
  }
  shell.drop_pending = true;
  return FALSE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const bool dropping = shell.drop_pending;
  shell.drop_pending = false;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return;  // not files: WebKit handles it
  std::string list;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    list += *uri;
    list += '\n';
  }
  g_strfreev(uris);
  auto paths = paths_from_uri_list(list);
  if (paths.empty()) return;
  if (!dropping) {
    // GTK sends drag-leave right before drag-drop, so the paths are tied to this drag instead.
    shell.dragged_paths = std::move(paths);
    shell.drag_context = context;
    return;  // still dragging: WebKit keeps answering the motion
  }
  shell.dragged_paths.clear();
  gtk_drag_finish(context, TRUE, FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  emit_drop(shell, paths);
}

}  // namespace

void connect_view_guards(Shell& shell) {
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
  g_signal_connect(shell.view, "key-press-event", G_CALLBACK(on_key_press), &shell);
  // Connected handlers run before the view's own class handlers, so file drops stop here.
  g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
  g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
}

}  // namespace vellum::shell
