#pragma once
// What the shell (or the test driver) and the command layer see of each other.
//
// The shell hands every IPC call to a CommandHandler: on the GTK main thread for the commands
// needs_main_loop names (the window commands and the flow stop), on its one serial command
// thread for every other. The handler either answers "not handled" at once (an unknown command
// name) or takes the call and, now or later and on any thread, calls the Responder exactly once.
// The shell delivers the answer on its main loop. Channel messages sent during a call reach the
// page before that call's answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::commands {

// One answer: the command's reply (ok) or the rejection value (err), as JSON text.
struct Answer {
  bool ok = true;
  std::string json;
};

// A page-made channel that a command sends events on (JSON text per message).
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::string json_message) = 0;
};

// The windows of the application, as commands may touch them. Called on the main loop.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Destroys the window that made the current call.
  virtual void destroy_calling_window() = 0;
  // Destroys the window with this label, when there is one.
  virtual void destroy_window(const std::string& label) = 0;
};

// Runs work in the background (the long commands), never on the main loop.
class BackgroundRunner {
 public:
  virtual ~BackgroundRunner() = default;
  virtual void run(std::function<void()> work) = 0;
};

struct Call {
  std::string command;
  std::string args_json;  // a JSON object of named arguments
  std::string window_label = "main";
  // Opens the channel named by an argument "__CHANNEL__:<id>"; nullptr when there is no such channel.
  std::function<std::shared_ptr<ChannelSink>(std::uint64_t id)> open_channel;
};

using Responder = std::function<void(Answer)>;

// The refusal of a whole call's text that must not be parsed (nesting beyond the fixed depth, a
// number beyond a double), found without recursing; nothing for any other text. A shell checks
// it before it parses a message itself.
std::optional<std::string> call_text_problem(std::string_view text);
// The same check for other JSON text the program reads (the release feed): what it found, as
// "the JSON nests deeper than 512 levels"; nothing for any other text.
std::optional<std::string> json_text_problem(std::string_view text);

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // False when the command name is unknown (the responder is then never called).
  virtual bool handle(Call call, Responder respond) = 0;
  // True when the command must run on the main loop (it touches windows); the shell runs every
  // other command on its serial command thread.
  virtual bool needs_main_loop(const std::string& command) const = 0;
};

}  // namespace vellum::commands
