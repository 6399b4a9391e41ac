// What the view may do: navigation stays on the page's origin, closing waits for the page's
// unsaved-work check, dropped files go to the page as paths.

#include <nlohmann/json.hpp>

#include "core/origin.hpp"
#include "gtk/shell.hpp"
#include "gtk/uri_list.hpp"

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

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_on_origin(uri, shell.origin)) {
    webkit_policy_decision_use(decision);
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
      ask_close_with_unsaved_work(*self, [self](bool close) {
        self->close_check_running = false;
        if (close) self->destroy_main_window();
      });
    });
  });
}

}  // namespace

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto listening = shell.listeners.find(std::string(kCloseRequested));
  const bool page_can_answer = !shell.web_process_gone && listening != shell.listeners.end() && !listening->second.empty();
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
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // A new document has none of the old page's listeners.
  if (event == WEBKIT_LOAD_COMMITTED) {
    shell.listeners.clear();
    shell.web_process_gone = false;
  }
}

}  // namespace

void emit_drop(Shell& shell, const std::vector<std::string>& paths) {
  nlohmann::json payload = {{"paths", paths}};
  shell.emit_event(std::string(kDragDrop), payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void hand_startup_paths(Shell& shell) {
  if (shell.startup_paths.empty()) return;
  const auto paths = std::move(shell.startup_paths);
  shell.startup_paths.clear();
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

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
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
  // Connected handlers run before the view's own class handlers, so file drops stop here.
  g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
  g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
}

}  // namespace vellum::shell
