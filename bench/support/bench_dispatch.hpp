#pragma once
// The application's wiring without a window, for benchmarks of what the page asks: the shared
// engine, one SessionState and the command table, answering one call at a time.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "vellum/commands/app_context.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/state.hpp"

namespace vellum::bench {

class Dispatcher {
 public:
  Dispatcher();
  // The answer of one call, as the shell hands it to the page.
  commands::Answer call(const std::string& command, const nlohmann::json& args);
  engine::EngineHandle& engine() { return *engine_; }

 private:
  struct NoWindows final : commands::WindowHost {
    void destroy_calling_window() override {}
    void destroy_window(const std::string&) override {}
  };
  struct InlineRunner final : commands::BackgroundRunner {
    void run(std::function<void()> work) override { work(); }
  };

  NoWindows windows_;
  InlineRunner background_;
  std::shared_ptr<engine::EngineHandle> engine_;
  std::shared_ptr<session::SessionState> state_;
  std::unique_ptr<commands::CommandHandler> commands_;
};

}  // namespace vellum::bench
