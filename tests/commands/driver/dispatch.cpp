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
//
// One more line form stands for what the window's tile scheme asks: {"tile": "/H/P/W"} renders
// page P of handle H at W pixels through the engine's cache and answers
// {"ok": {"width": .., "height": ..}} (or {"err": TEXT}), so a benchmark can time opening a
// document up to its first page painted. Pdfium comes from VELLUM_PDFIUM_DIR when it is set.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "serve.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/commands/app_context.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/state.hpp"

namespace {

using namespace vellum;

std::mutex output_mutex;
constexpr int kOutputPipeBytes = 1 << 20;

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

// The answer to a tile line, or nothing when the line is not one.
std::optional<std::string> serve_tile(const engine::EngineHandle& engine, const std::string& line) {
  if (line.find("\"tile\"") == std::string::npos) return std::nullopt;
  const auto request = nlohmann::json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("tile") || !request["tile"].is_string()) return std::nullopt;
  const std::string path = request["tile"].get<std::string>();
  std::uint64_t parts[3] = {};
  std::size_t at = 0;
  for (std::uint64_t& part : parts) {
    const std::size_t start = path.find('/', at);
    if (start == std::string::npos) return R"({"err":"a tile is /handle/page/width"})";
    at = path.find('/', start + 1);
    auto number = util::parse_u64(std::string_view(path).substr(start + 1, at - start - 1));
    if (!number) return R"({"err":"a tile is /handle/page/width"})";
    part = *number;
    if (at == std::string::npos) at = path.size();
  }
  auto page = engine.request_render_cached(parts[0], static_cast<std::uint32_t>(parts[1]),
                                           static_cast<std::uint32_t>(parts[2]));
  if (!page) return nlohmann::json{{"err", page.error().message()}}.dump();
  return nlohmann::json{{"ok", {{"width", (*page)->width}, {"height", (*page)->height}}}}.dump();
}

}  // namespace

int main() {
  // An open answer lists every page, most of a megabyte for a long document: a pipe that holds
  // it whole lets it go in one write instead of waiting on the reader for every 64 KB. Output
  // that is not a pipe, or a system that refuses the size, keeps what it has.
  static_cast<void>(::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kOutputPipeBytes));
  try {
    std::optional<std::filesystem::path> pdfium;
    if (const char* folder = std::getenv("VELLUM_PDFIUM_DIR"); folder && *folder)
      pdfium = folder;
    else
      pdfium = engine::locate_pdfium_folder();
    auto engine = engine::spawn_engine_thread(pdfium);
    if (!engine) {
      std::fprintf(stderr, "vellumcraft-dispatch: %s\n", engine.error().message().c_str());
      return 1;
    }
    auto shared_engine = std::make_shared<engine::EngineHandle>(std::move(*engine));
    auto state = std::make_shared<session::SessionState>(shared_engine);
    NoWindows windows;
    ThreadRunner background;
    commands::AppContext context{state, windows, background};
    context.data_folder = commands::user_data_folder("com.vellumcraft.desktop");
    auto handler = commands::make_command_handler(std::move(context));

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (auto tile = serve_tile(*shared_engine, line)) {
        print_line(*tile);
        continue;
      }
      const std::string answer = driver::serve_line(*handler, line, print_line, print_line);
      if (!answer.empty()) print_line(answer);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vellumcraft-dispatch: %s\n", error.what());
    return 1;
  }
}
