// Start-up: the window, the web view and its context, the back end, then the page.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "core/origin.hpp"
#include "core/pdfium_locate.hpp"
#include "gtk/shell.hpp"
#include "vellum/shell/app.hpp"

namespace vellum::shell {
namespace {

constexpr const char* kTitle = "VellumCraft";
constexpr int kWidth = 1100;
constexpr int kHeight = 800;

// The folder of the executable: where the build puts libpdfium.so beside it.
std::optional<std::filesystem::path> resource_folder(const Shell& shell) {
  if (shell.program.empty()) return std::nullopt;
  return shell.program.parent_path();
}

#ifndef VELLUM_UPDATE_ENDPOINT
#error "VELLUM_UPDATE_ENDPOINT must come from the build"
#endif
#ifndef VELLUM_UPDATE_PUBKEY
#error "VELLUM_UPDATE_PUBKEY must come from the build"
#endif

// The release feed and key of this build. Test builds take a feed, a key and one extra CA (for
// a local server) from "--update-feed=", "--update-key=" and "--update-ca="; release builds
// have no way to change them.
updater::UpdaterSettings update_settings(const Shell& shell, int argc, char** argv) {
  updater::UpdaterSettings settings;
  settings.endpoint = VELLUM_UPDATE_ENDPOINT;
  settings.public_key = VELLUM_UPDATE_PUBKEY;
  settings.current_version = VELLUM_VERSION;
  settings.app_folder = shell.program.parent_path();
#ifdef VELLUM_TEST_HOOKS
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (!argument.starts_with(name)) return std::nullopt;
      return std::string(argument.substr(name.size()));
    };
    if (auto feed = value("--update-feed=")) settings.endpoint = *feed;
    if (auto key = value("--update-key=")) settings.public_key = *key;
    if (auto ca = value("--update-ca=")) settings.extra_ca = *ca;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return settings;
}

WebKitWebContext* make_context(Shell& shell) {
  // Website data lives in the per-user application folder, the same one the flows use.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), kIdentifier, nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), kIdentifier, nullptr);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  (void)shell;
  return context;
}

// Plain arguments that name existing files, made absolute as a drop would carry them; switches
// (and anything else beginning with "-") are not files.
std::vector<std::string> startup_files(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' || argv[i][0] == '\0') continue;
    std::error_code error;
    const std::filesystem::path path(argv[i]);
    if (!std::filesystem::is_regular_file(path, error)) continue;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) continue;
    paths.push_back(absolute.lexically_normal().string());
  }
  return paths;
}

#ifdef VELLUM_TEST_HOOKS
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kTitle);
  webkit_application_info_set_version(info, VELLUM_VERSION_MAJOR, VELLUM_VERSION_MINOR, VELLUM_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session drives the one view the application has.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return static_cast<Shell*>(data)->view;
                   }),
                   data);
  // Ending the session closes its browsing context: the application goes with it.
  auto& shell = *static_cast<Shell*>(data);
  if (shell.view != nullptr) {
    g_signal_connect(
        shell.view, "close",
        G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<Shell*>(self)->destroy_main_window(); }), &shell);
  }
}
#endif

void set_window_icon(Shell& shell) {
  gtk_window_set_default_icon_name(kIdentifier);
  const auto png = get_asset(shell.assets, "/favicon.png");
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(shell.window, gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

WebKitWebView* make_view(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  connect_ipc(shell, content);
  mark_startup_paths(shell, content);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef VELLUM_TEST_HOOKS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  return view;
}

// The view and its page load come first: the web view's processes start while the window and
// the back end are made. The view is held (not floating) until the window takes it.
void start_view(Shell& shell) {
  shell.view = make_view(shell);
  g_object_ref_sink(shell.view);
  shell.outbox.attach(shell.view);
  connect_view_guards(shell);
  load_page(shell);
}

void attach_view(Shell& shell) {
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_object_unref(shell.view);
  gtk_widget_show(GTK_WIDGET(shell.view));
}

// Without a GPU render node, GL is Mesa's software rasteriser: a web view that paints its layers
// through it spends far more processor time (and memory: its textures are plain memory then) than
// one that paints them on the processor, and a start shows its page later. (Compositing stays on:
// without it the view's input and paint order differ from every other configuration's.)
bool has_gpu_render_node() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The setup hook: find Pdfium, start the back end. A failure ends start-up.
bool start_backend(Shell& shell) {
  ShellServices services{shell.windows, shell.background, locate_pdfium_library(resource_folder(shell))};
  auto started = shell.start_backend(services);
  if (!started) {
    std::cerr << "VellumCraft could not start: " << started.error() << '\n';
    return false;
  }
  shell.backend = std::move(*started);
  return true;
}

void on_activate(GtkApplication* application, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window != nullptr) {
    gtk_window_present(shell.window);
    return;
  }
  shell.context = make_context(shell);
  register_schemes(shell);
#ifdef VELLUM_TEST_HOOKS
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
#endif
  // No message of the page is handled before this function returns: the back end started below
  // is in place before the first command.
  start_view(shell);
  shell.window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(shell.window, kTitle);
  gtk_window_set_default_size(shell.window, kWidth, kHeight);
  set_window_icon(shell);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete_event), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto& state = *static_cast<Shell*>(self);
                     state.outbox.detach();
                     state.view = nullptr;
                     state.window = nullptr;
                   }),
                   &shell);

  shell.command_thread = std::make_unique<SerialWorker>();
  if (!start_backend(shell)) {
    shell.exit_status = 1;
    WebKitWebView* view = shell.view;
    gtk_widget_destroy(GTK_WIDGET(shell.window));
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
    return;
  }
  gtk_widget_show_all(GTK_WIDGET(shell.window));
  attach_view(shell);
}

}  // namespace

void load_page(Shell& shell) { webkit_web_view_load_uri(shell.view, (shell.origin + "/").c_str()); }

void ShellWindows::destroy_calling_window() { shell_.destroy_main_window(); }

void ShellWindows::destroy_window(const std::string& label) {
  if (label == "main") shell_.destroy_main_window();
}

void DetachedRunner::run(std::function<void()> work) { std::thread(std::move(work)).detach(); }

void Shell::destroy_main_window() {
  // Queued so that the reply of the call that asked for it goes out first.
  Shell* self = this;
  main_queue->post([self] {
    if (self->window != nullptr) gtk_widget_destroy(GTK_WIDGET(self->window));
  });
}

void Shell::request_quit(int status, bool restart) {
  exit_status = status;
  restart_requested = restart;
  g_application_quit(G_APPLICATION(application));
}

int run_app(int argc, char** argv, const AssetTable& assets, StartBackend start) {
  Shell shell(assets);
  shell.start_backend = std::move(start);
  shell.origin = std::string(kAppOrigin);
  for (int i = 0; i < argc; ++i) shell.arguments.emplace_back(argv[i]);
  {
    std::error_code error;
    shell.program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) shell.program = std::filesystem::absolute(shell.arguments.front(), error);
  }
  {
    Shell* self = &shell;
    shell.updater = std::make_unique<updater::Updater>(
        update_settings(shell, argc, argv),
        [self](std::function<void()> work) { self->main_queue->post(std::move(work)); });
  }
#ifdef VELLUM_TEST_HOOKS
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) shell.automation = true;
    if (std::strcmp(argv[i], "--dev-server") == 0) {
      shell.use_dev_server = true;
      shell.origin = std::string(kDevServerOrigin);
    }
  }
#endif
  shell.startup_paths = startup_files(argc, argv);
  shell.software_gl = !has_gpu_render_node();
  // A choice already made in the environment stands.
  if (shell.software_gl) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);

  shell.application = gtk_application_new(kIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(shell.application, "activate", G_CALLBACK(on_activate), &shell);
  // GApplication would refuse file arguments; the shell reads them itself (startup_paths).
  char* only_program[] = {argv[0], nullptr};
  const int loop_status = g_application_run(G_APPLICATION(shell.application), 1, only_program);

  // Every document is closed before the process goes, so no working copy stays behind.
  if (shell.command_thread) {
    if (shell.backend.close_all_documents) {
      auto close_all = shell.backend.close_all_documents;
      shell.command_thread->post([close_all] {
        try {
          close_all();
        } catch (const std::exception& error) {
          std::cerr << "VellumCraft: closing the documents failed: " << error.what() << '\n';
        }
      });
    }
    shell.command_thread->finish();
  }
  shell.main_queue->close();
  shell.outbox.detach();
  shell.backend = Backend{};
  if (shell.window != nullptr) gtk_widget_destroy(GTK_WIDGET(shell.window));
  g_object_unref(shell.application);
  if (shell.context != nullptr) g_object_unref(shell.context);

  // An install still running finishes before the process goes.
  shell.updater.reset();

  if (shell.restart_requested) {
    std::string program = shell.program.empty() ? shell.arguments.front() : shell.program.string();
    std::vector<char*> again{program.data()};
    for (std::size_t i = 1; i < shell.arguments.size(); ++i) again.push_back(shell.arguments[i].data());
    again.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, again.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      std::cerr << "VellumCraft could not restart: " << error->message << '\n';
      g_error_free(error);
      return 1;
    }
    return 0;
  }
  return shell.exit_status != 0 ? shell.exit_status : loop_status;
}

}  // namespace vellum::shell
