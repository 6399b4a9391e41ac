// IPC: the page posts {cmd, args}; every call is answered with an envelope.

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <memory>

#include "core/acl.hpp"
#include "core/envelope.hpp"
#include "core/origin.hpp"
#include "gtk/shell.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::shell {
namespace {

using nlohmann::json;

class PageChannel final : public commands::ChannelSink {
 public:
  PageChannel(Shell& shell, std::uint64_t id) : shell_(shell), queue_(shell.main_queue), id_(id) {}
  void send(std::string json_message) override {
    Shell* shell = &shell_;
    const std::uint64_t id = id_;
    queue_->post([shell, id, message = std::move(json_message)] { send_to_channel(*shell, id, message); });
  }

 private:
  Shell& shell_;
  std::shared_ptr<MainLoopQueue> queue_;
  std::uint64_t id_;
};

std::string not_found_text(const std::string& command) { return "command " + command + " not found"; }

#ifdef VELLUM_TEST_HOOKS
bool run_test_hook(Shell& shell, const std::string& command, const json& args, const ShellAnswer& answer) {
  if (command == "test_hook_dialog_answers") {
    // [{"paths": [..]}, {"folder": ".."}, "accept", "cancel", ...]: taken in order by the next
    // dialogs. Answers how many are still waiting, so a test can tell when a dialog took one.
    for (const auto& entry : args.value("answers", json::array())) {
      DialogAnswer next;
      if (entry.is_object() && entry.contains("paths")) {
        next.kind = DialogAnswer::Kind::Paths;
        next.paths = entry["paths"].get<std::vector<std::string>>();
      } else if (entry.is_object() && entry.contains("folder")) {
        next.kind = DialogAnswer::Kind::Folder;
        next.paths = {entry["folder"].get<std::string>()};
      } else if (entry == "accept") {
        next.kind = DialogAnswer::Kind::Accept;
      }
      shell.dialog_answers.push_back(std::move(next));
    }
    answer(envelope_of(true, util::format_uint(shell.dialog_answers.size())));
    return true;
  }
  if (command == "test_hook_close_window") {
    // The same delete-event a window manager raises; after this call's reply.
    answer(envelope_of(true, "null"));
    Shell* target = &shell;
    shell.main_queue->post([target] {
      if (target->window != nullptr) gtk_window_close(target->window);
    });
    return true;
  }
  if (command == "test_hook_listeners") {
    // How many listeners the page has registered per event, so a test can wait for the page.
    json counts = json::object();
    for (const auto& [event, ids] : shell.listeners) counts[event] = ids.size();
    answer(envelope_of(true, counts.dump()));
    return true;
  }
  if (command == "test_hook_tile_log") {
    json log = json::array();
    for (const auto& [path, status] : shell.tile_log) log.push_back({{"path", path}, {"status", status}});
    answer(envelope_of(true, log.dump()));
    return true;
  }
  if (command == "test_hook_right_click") {
    // A right button press and release at a point of the view, handed to GTK as the X server's
    // events would be (WebDriver's own clicks reach the page without passing through GTK).
    answer(envelope_of(true, "null"));
    const double x = args.value("x", 0.0);
    const double y = args.value("y", 0.0);
    Shell* target = &shell;
    shell.main_queue->post([target, x, y] {
      if (target->view == nullptr) return;
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(target->view));
      GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
      for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 3;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
      }
    });
    return true;
  }
  if (command == "test_hook_key") {
    // A key pressed and released as the X server would deliver it to the window: {"key": a GDK
    // key name such as "F5" or "r", "ctrl", "shift", "alt"}.
    answer(envelope_of(true, "null"));
    const guint keyval = gdk_keyval_from_name(args.value("key", std::string()).c_str());
    guint state = 0;
    if (args.value("ctrl", false)) state |= GDK_CONTROL_MASK;
    if (args.value("shift", false)) state |= GDK_SHIFT_MASK;
    if (args.value("alt", false)) state |= GDK_MOD1_MASK;
    Shell* target = &shell;
    shell.main_queue->post([target, keyval, state] {
      if (target->window == nullptr || keyval == GDK_KEY_VoidSymbol) return;
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(target->window));
      GdkDisplay* display = gdk_window_get_display(window);
      GdkKeymapKey* keys = nullptr;
      gint count = 0;
      guint16 code = 0;
      if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        code = static_cast<guint16>(keys[0].keycode);
      }
      g_free(keys);
      for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.hardware_keycode = code;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
      }
    });
    return true;
  }
  if (command == "test_hook_menus") {
    // What a right click left on screen: the context menus the view proposed and the shell
    // refused, and the menus GTK shows now (any popup window holding a menu).
    unsigned shown = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      auto* window = GTK_WIDGET(item->data);
      GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
      if (gtk_widget_get_visible(window) && child != nullptr && GTK_IS_MENU(child)) ++shown;
    }
    g_list_free(toplevels);
    answer(envelope_of(true, json({{"refused", shell.context_menus_refused}, {"shown", shown}}).dump()));
    return true;
  }
  if (command == "test_hook_screen") {
    // The whole X screen as a PNG at {"path"}: what the user sees, menus of GTK included (the
    // WebDriver screenshot shows the page alone).
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    GError* error = nullptr;
    const bool saved =
        shot != nullptr && gdk_pixbuf_save(shot, args.value("path", std::string()).c_str(), "png", &error, nullptr);
    if (shot != nullptr) g_object_unref(shot);
    const std::string failure = error != nullptr ? error->message : "no picture of the screen";
    if (error != nullptr) g_error_free(error);
    answer(saved ? envelope_of(true, "null") : shell_error_envelope(failure));
    return true;
  }
  if (command == "test_hook_process") {
    // The application's process id, from which a test finds its web process in /proc.
    answer(envelope_of(true, util::format_uint(static_cast<unsigned>(getpid()))));
    return true;
  }
  if (command == "test_hook_clipboard") {
    // The text on the system clipboard now, as another application would paste it.
    auto* pending = new ShellAnswer(answer);
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<ShellAnswer> reply(static_cast<ShellAnswer*>(data));
          (*reply)(envelope_of(true, text != nullptr
                                         ? json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace)
                                         : "null"));
        },
        pending);
    return true;
  }
  if (command == "test_hook_drop_files") {
    // {"paths": [..]}: the drop event a drop of these files on the window raises.
    const auto paths = args.value("paths", std::vector<std::string>{});
    answer(envelope_of(true, "null"));
    Shell* target = &shell;
    shell.main_queue->post([target, paths] { emit_drop(*target, paths); });
    return true;
  }
  if (command == "test_hook_tiles_rendering") {
    // Tile requests still waiting for their render: 0 once every fetch so far is answered.
    answer(envelope_of(true, util::format_uint(shell.tiles_rendering)));
    return true;
  }
  return false;
}
#endif

// An exception that escapes the command layer rejects that call and nothing else.
template <typename NotFound>
void run_guarded(commands::CommandHandler& handler, commands::Call call, const commands::Responder& respond,
                 const NotFound& not_found) {
  try {
    if (!handler.handle(std::move(call), respond)) not_found();
  } catch (const std::exception& error) {
    respond({false, json_string(std::string("internal error: ") + error.what())});
  }
}

void dispatch(Shell& shell, const std::string& command, const json& args, PendingReplyPtr pending) {
  Shell* self = &shell;
  auto answer_on_main = [self, pending](std::string envelope) { self->outbox.reply(pending, std::move(envelope)); };

  switch (check_acl(command, "main")) {
    case AclVerdict::NotAllowed: answer_on_main(shell_error_envelope(not_allowed_text(command))); return;
    case AclVerdict::Granted:
      if (!args.is_object()) {
        answer_on_main(shell_error_envelope("the arguments of " + command + " must be a JSON object"));
        return;
      }
      try {
        run_shell_command(shell, command, args.dump(-1, ' ', false, json::error_handler_t::replace), answer_on_main);
      } catch (const json::exception& error) {
        answer_on_main(shell_error_envelope("invalid arguments for " + command + ": " + error.what()));
      }
      return;
    case AclVerdict::ProgramCommand: break;
  }
#ifdef VELLUM_TEST_HOOKS
  try {
    if (run_test_hook(shell, command, args, answer_on_main)) return;
  } catch (const json::exception& error) {
    answer_on_main(shell_error_envelope(std::string("bad test hook arguments: ") + error.what()));
    return;
  }
#endif
  auto handler = shell.backend.commands;
  if (!handler) {
    answer_on_main(shell_error_envelope(not_found_text(command)));
    return;
  }

  auto queue = shell.main_queue;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  commands::Responder respond = [queue, self, pending, answered](commands::Answer answer) {
    if (answered->exchange(true)) return;
    queue->post([self, pending, answer = std::move(answer)] {
      self->outbox.reply(pending, envelope_of(answer.ok, answer.json));
    });
  };
  commands::Call call;
  call.command = command;
  call.args_json = args.dump(-1, ' ', false, json::error_handler_t::replace);
  call.window_label = "main";
  call.open_channel = [self](std::uint64_t id) -> std::shared_ptr<commands::ChannelSink> {
    if (id == 0) return nullptr;
    return std::make_shared<PageChannel>(*self, id);
  };
  auto not_found = [queue, self, pending, command] {
    queue->post(
        [self, pending, command] { self->outbox.reply(pending, shell_error_envelope(not_found_text(command))); });
  };

  if (handler->needs_main_loop(command)) {
    run_guarded(*handler, std::move(call), respond, not_found);
    return;
  }
  shell.command_thread->post([handler, call = std::move(call), respond, not_found]() mutable {
    run_guarded(*handler, std::move(call), respond, not_found);
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

  // The message carries no sender frame or origin: answer only while the app's page is shown.
  const char* uri = shell.view != nullptr ? webkit_web_view_get_uri(shell.view) : nullptr;
  if (uri == nullptr || !is_on_origin(uri, shell.origin)) {
    pending->send(shell_error_envelope("commands are answered only for the application's own page"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending->send(shell_error_envelope("an IPC message must be the JSON text of {cmd, args}"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  // Refused before it is parsed: the parsed values of deeper text would recurse when copied or
  // printed, and a number beyond a double is the caller's argument error, not "no message".
  if (auto problem = commands::call_text_problem(text)) {
    g_free(text);
    pending->send(shell_error_envelope(*problem));
    return TRUE;
  }
  json message = json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    pending->send(shell_error_envelope("an IPC message must be the JSON text of {cmd, args}"));
    return TRUE;
  }
  json args = message.value("args", json::object());
  if (args.is_null()) args = json::object();
  dispatch(shell, message["cmd"].get<std::string>(), args, std::move(pending));
  return TRUE;
}

}  // namespace

void connect_ipc(Shell& shell, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vellum", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::vellum", G_CALLBACK(on_script_message), &shell);
}

void send_to_channel(Shell& shell, std::uint64_t id, const std::string& message) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "id", "d", static_cast<double>(id));
  g_variant_dict_insert(&dict, "message", "s", message.c_str());
  shell.outbox.call_page("return window.__vellumShell.channel(id, message);", g_variant_dict_end(&dict));
}

std::optional<std::uint64_t> channel_id(std::string_view argument) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!argument.starts_with(kPrefix)) return std::nullopt;
  const auto id = util::parse_u64(argument.substr(kPrefix.size()));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

void Shell::emit_event(const std::string& name, const std::string& payload_json) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "name", "s", name.c_str());
  g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
  outbox.call_page("return window.__vellumShell.event(name, payload);", g_variant_dict_end(&dict));
}

}  // namespace vellum::shell
