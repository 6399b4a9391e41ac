// Native dialogs: file choosers, message boxes and the unsaved-work question at close or reload.

#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "gtk/shell.hpp"

namespace vellum::shell {
namespace {

using nlohmann::json;

// "*.[pP][dD][fF]": extensions match in any case.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Glob characters are bracketed so that they match only themselves: "a*" becomes
      // "*.[aA][*]".
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Adds one chooser filter for each object in "filters"; entries that are not objects and
// extensions that are not strings are skipped. The chooser takes over each filter, so none is
// released here.
void add_filters(GtkFileChooser* chooser, const json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& entry : options["filters"]) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
    for (const auto& extension : entry.value("extensions", json::array())) {
      if (!extension.is_string()) continue;
      const auto text = extension.get<std::string>();
      // A lone "*" must stay as it is: any_case_pattern would make it "*.[*]", which matches only
      // names that end in a literal ".*".
      gtk_file_filter_add_pattern(filter, text == "*" ? "*" : any_case_pattern(text).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Points the chooser at "defaultPath". An existing folder is simply opened; any other path is
// split, so "/home/u/a.pdf" opens "/home/u" and, when saving, proposes "a.pdf" as the name. When
// opening, the file is preselected only if it exists.
void apply_default_path(GtkFileChooser* chooser, const json& options, bool saving) {
  if (!options.contains("defaultPath") || !options["defaultPath"].is_string()) return;
  const auto path = options["defaultPath"].get<std::string>();
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  // A bare "a.pdf" has the folder part ".", which exists, so without the absolute test the chooser
  // would jump to the process's working directory.
  if (g_path_is_absolute(path.c_str()) && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  if (saving) {
    gtk_file_chooser_set_current_name(chooser, name);
  } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  g_free(folder);
  g_free(name);
}

// The chosen paths as the page expects them: a list when several may be chosen, else one path.
std::string answer_json(const std::vector<std::string>& paths, bool multiple) {
  // Cancelling gives null in both modes, never an empty list.
  if (paths.empty()) return "null";
  // File names on Linux need not be UTF-8; a strict dump would throw on such bytes, so they are
  // replaced.
  if (multiple) return json(paths).dump(-1, ' ', false, json::error_handler_t::replace);
  return json_string(paths.front());
}

// What the response handler needs after run_chooser has returned; allocated for one dialog and
// freed by that handler.
struct ChooserRun {
  ShellAnswer answer;
  bool multiple = false;
};

// Shows the chooser and returns at once; the answer is given later from the main loop, when the
// user responds. A queued test answer is used instead of a dialog and answered before this
// returns.
void run_chooser(Shell& shell, GtkFileChooserAction action, const json& options, bool multiple, ShellAnswer answer) {
  if (auto queued = shell.take_test_answer()) {
    answer(envelope_of(true, answer_json(queued->paths, multiple)));
    return;
  }
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(nullptr, shell.window, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options);
  apply_default_path(chooser, options, saving);
  auto* run = new ChooserRun{std::move(answer), multiple};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes ownership back, so the run is freed however the handler ends.
                     std::unique_ptr<ChooserRun> run(static_cast<ChooserRun*>(data));
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* item = files; item != nullptr; item = item->next) {
                         paths.emplace_back(static_cast<char*>(item->data));
                       }
                       // Both the list and its strings belong to the caller; the paths were copied
                       // above.
                       g_slist_free_full(files, g_free);
                     }
                     // Cancelling is a successful call whose result is null, not an error.
                     run->answer(envelope_of(true, answer_json(paths, run->multiple)));
                     // Drops the reference from gtk_file_chooser_native_new, which had to last
                     // while the dialog was open.
                     g_object_unref(dialog);
                   }),
                   run);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

void show_open_dialog(Shell& shell, const std::string& options_json, ShellAnswer answer) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object, so
  // the dialog opens with default options.
  json options = json::parse(options_json, nullptr, false);
  if (!options.is_object()) options = json::object();
  // A missing flag counts as false, but one that is present and not a boolean throws a json type
  // error.
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  run_chooser(shell, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, options,
              multiple, std::move(answer));
}

void show_save_dialog(Shell& shell, const std::string& options_json, ShellAnswer answer) {
  json options = json::parse(options_json, nullptr, false);
  if (!options.is_object()) options = json::object();
  // Only one target can be chosen, so the result is a single path or null.
  run_chooser(shell, GTK_FILE_CHOOSER_ACTION_SAVE, options, false, std::move(answer));
}

void show_message_dialog(Shell& shell, const std::string& args_json, ShellAnswer answer) {
  json args = json::parse(args_json, nullptr, false);
  if (!args.is_object()) args = json::object();
  // One queued answer is used up whatever its kind, because a message box has only one outcome.
  if (shell.take_test_answer()) {
    answer(envelope_of(true, "null"));
    return;
  }
  // A missing key or a value that is not a string reads as empty text, so the kind falls back to
  // info and the title to the application's name.
  const auto text = [&](const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
  };
  const std::string kind = text("kind");
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  // The message goes in through "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_OK, "%s", text("message").c_str());
  const std::string title = text("title");
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "VellumCraft" : title.c_str());
  auto* pending = new ShellAnswer(std::move(answer));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
                     // The response code is ignored: OK and closing the box both answer null.
                     std::unique_ptr<ShellAnswer> pending(static_cast<ShellAnswer*>(data));
                     (*pending)(envelope_of(true, "null"));
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// Calls decided with true to go on and lose the changes, or false to stay. With a queued test
// answer this happens before the function returns, otherwise from the main loop, so callers must
// cope with both.
void ask_about_unsaved_work(Shell& shell, LosingWork why, std::function<void(bool go_on)> decided) {
  if (auto queued = shell.take_test_answer()) {
    decided(queued->kind != DialogAnswer::Kind::Cancel);
    return;
  }
  const bool closing = why == LosingWork::Close;
  GtkWidget* dialog = gtk_message_dialog_new(
      shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
      GTK_BUTTONS_NONE, "%s", "Unsaved changes may be lost");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      closing ? "A document has changes that were not saved. Close VellumCraft anyway?"
              : "The window has to load its page again, which closes every open document, and a document has "
                "changes that were not saved. Reload anyway?");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL,
                         closing ? "_Close Anyway" : "_Reload Anyway", GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter straight away keeps the work.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* pending = new std::function<void(bool)>(std::move(decided));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(bool)>> pending(static_cast<std::function<void(bool)>*>(data));
                     // The dialog goes before the decision runs, since that may close the window
                     // or reload the page. The callback is held by pending, not by the dialog, so
                     // it is still valid. Any response other than the accept button, such as
                     // Escape, counts as false.
                     gtk_widget_destroy(GTK_WIDGET(self));
                     (*pending)(response == GTK_RESPONSE_ACCEPT);
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// Hands out queued answers in order, one for each dialog. Without the test hooks it is always
// empty, so the real dialogs are shown.
std::optional<DialogAnswer> Shell::take_test_answer() {
#ifdef VELLUM_TEST_HOOKS
  if (!dialog_answers.empty()) {
    // Moved out first, because pop_front destroys the element.
    DialogAnswer next = std::move(dialog_answers.front());
    dialog_answers.pop_front();
    return next;
  }
#endif
  return std::nullopt;
}

}  // namespace vellum::shell
