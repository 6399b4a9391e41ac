// vellumcraft-dispatch: the application's command table, session and engine without a window.
//
// Reads one JSON object per line from standard input, {"cmd": NAME, "args": {...}}, hands it to
// the same dispatcher the application uses and prints one line per call: {"ok": REPLY} or
// {"err": ERROR}. Messages a command sends on a channel come first, as {"event": MESSAGE}.
// A call with an "id" is answered when it ends, the next lines served meanwhile; its event and
// answer lines carry the id. The saved flows live under $XDG_DATA_HOME, as in the application.
// A line that is not such an object (not JSON, nested too deep, a number beyond a double)
// answers {"err": "..."} and the next line is read. Windows do not exist here: the window
// commands answer null and close nothing.

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve.hpp"
#include "vellum/commands/app_context.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/state.hpp"

namespace {

using namespace vellum;

std::mutex output_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct NoWindows final : commands::WindowHost {
  void destroy_calling_window() override {}
  void destroy_window(const std::string&) override {}
};

// One thread per task; all are joined before the driver ends.
class ThreadRunner final : public commands::BackgroundRunner {
 public:
  ~ThreadRunner() override {
    for (auto& thread : threads_) thread.join();
  }
  void run(std::function<void()> work) override { threads_.emplace_back(std::move(work)); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

int main() {
  try {
    auto engine = engine::spawn_engine_thread(engine::locate_pdfium_folder());
    if (!engine) {
      std::fprintf(stderr, "vellumcraft-dispatch: %s\n", engine.error().message().c_str());
      return 1;
    }
    auto state = std::make_shared<session::SessionState>(std::make_shared<engine::EngineHandle>(std::move(*engine)));
    NoWindows windows;
    ThreadRunner background;
    commands::AppContext context{state, windows, background};
    context.data_folder = commands::user_data_folder("com.vellumcraft.desktop");
    auto handler = commands::make_command_handler(std::move(context));

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      const std::string answer = driver::serve_line(*handler, line, print_line, print_line);
      if (!answer.empty()) print_line(answer);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vellumcraft-dispatch: %s\n", error.what());
    return 1;
  }
}
