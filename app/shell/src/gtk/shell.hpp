#pragma once
// The state of the running shell: one window, one web view, the back end and the queues between
// them. Everything here is touched on the main loop only, except where a member says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gtk/main_queue.hpp"
#include "gtk/serial_worker.hpp"
#include "updater/updater.hpp"
#include "vellum/shell/asset_table.hpp"
#include "vellum/shell/backend.hpp"

namespace vellum::shell {

// The application identifier: GTK's application id and the name of the per-user data folder.
inline constexpr const char* kIdentifier = "com.vellumcraft.desktop";

// The page's pending promise of one IPC call.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void send(const std::string& envelope);  // once; later sends are ignored

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};
using PendingReplyPtr = std::shared_ptr<PendingReply>;

// Calls into the page and replies, delivered strictly in order: a reply waits until every page
// call queued before it has completed.
class Outbox {
 public:
  void attach(WebKitWebView* view) { view_ = view; }
  void detach();
  void call_page(std::string body, GVariant* arguments);  // arguments: a floating a{sv}
  void reply(PendingReplyPtr reply, std::string envelope);

 private:
  struct Item {
    std::string body;
    GVariant* arguments = nullptr;
    PendingReplyPtr reply;
    std::string envelope;
  };
  void pump();

  WebKitWebView* view_ = nullptr;
  std::deque<Item> items_;
  bool waiting_ = false;
};

// A test-build answer for the next native dialog: chosen paths or a folder, a press of the
// dialog's accepting button ("accept"), or cancel.
struct DialogAnswer {
  enum class Kind { Paths, Folder, Accept, Cancel } kind = Kind::Cancel;
  std::vector<std::string> paths;
};

struct Shell;

class ShellWindows final : public commands::WindowHost {
 public:
  explicit ShellWindows(Shell& shell) : shell_(shell) {}
  void destroy_calling_window() override;
  void destroy_window(const std::string& label) override;

 private:
  Shell& shell_;
};

class DetachedRunner final : public commands::BackgroundRunner {
 public:
  void run(std::function<void()> work) override;
};

struct Shell {
  explicit Shell(const AssetTable& table) : assets(table), windows(*this) {}

  const AssetTable& assets;
  StartBackend start_backend;
  std::vector<std::string> arguments;  // for a restart
  // The running executable, read at start-up: once an update has replaced the file,
  // /proc/self/exe names the deleted one.
  std::filesystem::path program;
  std::string origin;  // the page origin: the app's, or the development server's
  bool use_dev_server = false;
  bool automation = false;
  bool software_gl = false;  // no GPU to draw with: the web view paints its layers on the processor

  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;

  Backend backend;
  ShellWindows windows;
  DetachedRunner background;
  std::shared_ptr<MainLoopQueue> main_queue = std::make_shared<MainLoopQueue>();
  std::unique_ptr<SerialWorker> command_thread;
  Outbox outbox;
  std::unique_ptr<updater::Updater> updater;

  std::map<std::string, std::set<std::uint64_t>> listeners;  // event name -> listener ids
  bool web_process_gone = false;
  bool close_check_running = false;
  bool page_committed = false;  // the page has loaded once: a later load throws its state away
  bool reload_allowed = false;  // the next load of the page was asked about and may go
  bool reload_check_running = false;
  bool drop_pending = false;
  std::vector<std::string> dragged_paths;
  // Files named on the command line: handed to the page as a drop once it listens for drops.
  std::vector<std::string> startup_paths;
  // While those files are still to come: the script that tells each load of the page so.
  WebKitUserScript* startup_marker = nullptr;
  const void* drag_context = nullptr;  // the drag the paths belong to (compared, never used)

  int exit_status = 0;
  bool restart_requested = false;

  // Test builds only.
  std::deque<DialogAnswer> dialog_answers;
  std::vector<std::pair<std::string, unsigned>> tile_log;
  unsigned tiles_rendering = 0;  // tile requests handed to the back end and not yet answered
  unsigned context_menus_refused = 0;

  void emit_event(const std::string& name, const std::string& payload_json);
  void destroy_main_window();  // after the replies already queued
  void request_quit(int status, bool restart);
  std::optional<DialogAnswer> take_test_answer();
};

// ipc.cpp
void connect_ipc(Shell& shell, WebKitUserContentManager* manager);
// One message on the page's channel with this id, after what the page was sent before.
void send_to_channel(Shell& shell, std::uint64_t id, const std::string& message);
// The id of a channel argument ("__CHANNEL__:<id>"), or none.
std::optional<std::uint64_t> channel_id(std::string_view argument);
// shell_commands.cpp: the "plugin:<part>|<command>" keys; answers through the callback.
using ShellAnswer = std::function<void(std::string envelope)>;
void run_shell_command(Shell& shell, const std::string& key, const std::string& args_json, ShellAnswer answer);
// updater_commands.cpp: the "plugin:updater|..." keys and "plugin:resources|close"; false for
// any other key.
bool run_updater_command(Shell& shell, const std::string& key, const std::string& args_json, const ShellAnswer& answer);
// dialogs.cpp
void show_open_dialog(Shell& shell, const std::string& options_json, ShellAnswer answer);
void show_save_dialog(Shell& shell, const std::string& options_json, ShellAnswer answer);
void show_message_dialog(Shell& shell, const std::string& args_json, ShellAnswer answer);
// The question when a dirty document would be lost: "close" the window, or "reload" its page.
enum class LosingWork { Close, Reload };
void ask_about_unsaved_work(Shell& shell, LosingWork why, std::function<void(bool go_on)> decided);
// schemes.cpp
void register_schemes(Shell& shell);
// policy.cpp: navigation policy, close guard, reloads, keys and menus of the web view, drops,
// web process state.
void connect_view_guards(Shell& shell);
void load_page(Shell& shell);  // app.cpp: the page's start URL
gboolean on_delete_event(GtkWidget* window, GdkEvent* event, gpointer shell);
bool open_with_system(Shell& shell, const std::string& url, std::string& error);
// The files named on the command line, sent to the page as one drop (once; called when the page
// starts listening for drops).
void hand_startup_paths(Shell& shell);
// Tells the page, before any of its own scripts run, that files named on the command line are on
// their way (window.__vellumStartupFiles, their count), so that it shows no home screen meanwhile.
void mark_startup_paths(Shell& shell, WebKitUserContentManager* content);
// The page's drop event with these paths, as a drop of files on the window raises it.
void emit_drop(Shell& shell, const std::vector<std::string>& paths);

}  // namespace vellum::shell
