// The shell's own commands, reached as "plugin:<part>|<command>" after the permission check.

#include <nlohmann/json.hpp>

#include <string_view>

#include "core/acl.hpp"
#include "core/envelope.hpp"
#include "core/origin.hpp"
#include "gtk/shell.hpp"
#include "vellum/util/numbers.hpp"

#ifndef VELLUM_VERSION
#error "VELLUM_VERSION must come from the build"
#endif

namespace vellum::shell {
namespace {

using nlohmann::json;

constexpr const char* kProductName = "VellumCraft";
constexpr std::string_view kDragDropEvent = "vellum://drag-drop";

std::string missing_argument(const std::string& key, const char* name) {
  return "invalid args `" + std::string(name) + "` for command `" + key + "`: the command is missing it";
}

// One reveal request, kept on the heap while the file manager is asked. The shell pointer is not
// owned, so the Shell has to outlive the D-Bus call.
struct Reveal {
  Shell* shell;
  std::string path;
  ShellAnswer answer;
};

// Without a file manager that selects items, open the item's folder.
void reveal_by_opening_folder(Reveal& item) {
  gchar* folder = g_path_get_dirname(item.path.c_str());
  gchar* folder_uri = g_filename_to_uri(folder, nullptr, nullptr);
  // This text survives only when the folder has no URI, since open_with_system overwrites it when
  // it fails. For "notes/a.txt" the folder is "notes", which is relative, so g_filename_to_uri
  // gives null and the answer ends in "not an absolute path".
  std::string failure = "not an absolute path";
  const bool opened = folder_uri != nullptr && open_with_system(*item.shell, folder_uri, failure);
  g_free(folder);
  g_free(folder_uri);
  item.answer(opened ? envelope_of(true, "null") : shell_error_envelope("cannot reveal " + item.path + ": " + failure));
}

// Asks the desktop's file manager over the session bus to select the item, and answers when the
// reply arrives. A path without a URI, a missing bus and a failed call all end in
// reveal_by_opening_folder, which answers instead.
void reveal_in_file_manager(Shell& shell, const std::string& path, ShellAnswer answer) {
  auto reveal = std::make_unique<Reveal>(Reveal{&shell, path, std::move(answer)});
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  GDBusConnection* bus = uri != nullptr ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
  if (bus == nullptr) {
    g_free(uri);
    reveal_by_opening_folder(*reveal);
    return;
  }
  // The ^as format copies the strings into the variant, so uri can be freed below although the
  // call is still under way.
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the request released below, so it is freed on both ways out. A failed call
        // includes the 5000 ms timeout and a bus on which nothing offers this service.
        std::unique_ptr<Reveal> item(static_cast<Reveal*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          g_error_free(error);
          reveal_by_opening_folder(*item);
          return;
        }
        g_variant_unref(reply);
        item->answer(envelope_of(true, "null"));
      },
      reveal.release());
  g_object_unref(bus);
  g_free(uri);
}

}  // namespace

// A key that shell_key does not grant is refused before its arguments are parsed. The answer may
// come after the return, as with a reveal, and quitting gives none.
void run_shell_command(Shell& shell, const std::string& key, const std::string& args_json, ShellAnswer answer) {
  const auto granted = shell_key(key);
  if (!granted) return answer(shell_error_envelope(not_allowed_text(key)));
  // Parsing without exceptions turns malformed text into a discarded value, which is not an
  // object, so text_arg finds nothing in it and a command that needs text reports a missing
  // argument.
  const json args = json::parse(args_json, nullptr, false);
  const auto text_arg = [&](const char* name) -> std::optional<std::string> {
    if (!args.is_object() || !args.contains(name) || !args[name].is_string()) return std::nullopt;
    return args[name].get<std::string>();
  };

  // No default, and a missed key is an error in every build: each granted key is answered here.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
  switch (*granted) {
    case ShellKey::AppVersion: return answer(envelope_of(true, json_string(VELLUM_VERSION)));
    case ShellKey::AppName: return answer(envelope_of(true, json_string(kProductName)));
    case ShellKey::AppIdentifier: return answer(envelope_of(true, json_string(kIdentifier)));

    case ShellKey::EventListen: {
      const auto event = text_arg("event");
      if (!event) return answer(shell_error_envelope(missing_argument(key, "event")));
      if (!args.contains("handler") || !args["handler"].is_number_unsigned()) {
        return answer(shell_error_envelope(missing_argument(key, "handler")));
      }
      const auto id = args["handler"].get<std::uint64_t>();
      // The id is stored before the start-up files are handed over below, so the new listener is
      // already registered by then; a repeated id is stored once.
      shell.listeners[*event].insert(id);
      answer(envelope_of(true, util::format_uint(id)));
      if (*event == kDragDropEvent) hand_startup_paths(shell);
      return;
    }
    case ShellKey::EventUnlisten: {
      const auto event = text_arg("event");
      if (!event) return answer(shell_error_envelope(missing_argument(key, "event")));
      // An unknown event or id, or a missing eventId, changes nothing and is still answered as
      // success. An event's entry goes with its last id.
      if (args.contains("eventId") && args["eventId"].is_number_unsigned()) {
        auto found = shell.listeners.find(*event);
        if (found != shell.listeners.end()) {
          found->second.erase(args["eventId"].get<std::uint64_t>());
          if (found->second.empty()) shell.listeners.erase(found);
        }
      }
      return answer(envelope_of(true, "null"));
    }
    case ShellKey::EventEmit:
    case ShellKey::EventEmitTo: {
      const auto event = text_arg("event");
      if (!event) return answer(shell_error_envelope(missing_argument(key, "event")));
      const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
      // The listeners run before the emitting call resolves.
      shell.emit_event(*event, payload);
      return answer(envelope_of(true, "null"));
    }

    case ShellKey::DialogOpen: return show_open_dialog(shell, args.value("options", json::object()).dump(), answer);
    case ShellKey::DialogSave: return show_save_dialog(shell, args.value("options", json::object()).dump(), answer);
    case ShellKey::DialogMessage: return show_message_dialog(shell, args_json, answer);

    case ShellKey::OpenerOpenUrl: {
      const auto url = text_arg("url");
      if (!url) return answer(shell_error_envelope(missing_argument(key, "url")));
      // open_with_system makes no check of its own, so the URL has to pass here first.
      if (!opener_may_open(*url)) return answer(shell_error_envelope("Not allowed to open url " + *url));
      std::string failure;
      if (!open_with_system(shell, *url, failure)) return answer(shell_error_envelope(failure));
      return answer(envelope_of(true, "null"));
    }
    case ShellKey::OpenerRevealItemInDir: {
      const auto path = text_arg("path");
      if (!path) return answer(shell_error_envelope(missing_argument(key, "path")));
      return reveal_in_file_manager(shell, *path, std::move(answer));
    }

    case ShellKey::ProcessExit: {
      int code = 0;
      if (args.is_object() && args.contains("code") && args["code"].is_number_integer()) {
        // Keeps the low eight bits, the part of an exit status that a parent process gets from
        // wait: 256 becomes 0, 257 becomes 1 and -1 becomes 255. A code that is not a whole number
        // leaves 0.
        code = static_cast<int>(args["code"].get<std::int64_t>() & 0xff);
      }
      shell.request_quit(code, false);
      return;  // the process ends; the page gets no answer
    }
    case ShellKey::ProcessRestart: shell.request_quit(0, true); return;

    case ShellKey::UpdaterCheck:
    case ShellKey::UpdaterDownload:
    case ShellKey::UpdaterInstall:
    case ShellKey::UpdaterDownloadAndInstall:
    case ShellKey::ResourcesClose:
      // run_updater_command returns true once it has taken charge of the answer. On false it has
      // not answered, and the error after the switch does.
      if (run_updater_command(shell, key, args_json, answer)) return;
      break;
  }
#pragma GCC diagnostic pop
  answer(shell_error_envelope("Command " + key + " is not available on this platform"));
}

// Hands the URL to the desktop's default handler. error is written only on failure, so a caller's
// preset text stays as it was on success.
bool open_with_system(Shell& shell, const std::string& url, std::string& error) {
  GError* failure = nullptr;
  if (gtk_show_uri_on_window(shell.window, url.c_str(), GDK_CURRENT_TIME, &failure)) return true;
  error = "cannot open " + url + ": " + (failure != nullptr ? failure->message : "unknown error");
  if (failure != nullptr) g_error_free(failure);
  return false;
}

}  // namespace vellum::shell
