#pragma once
// The window and background hosts of command tests run without a window: no window to close,
// and background work run on the calling thread.

#include <functional>
#include <string>

#include "vellum/commands/handler.hpp"

namespace vellum::commands::testing {

struct NoWindows final : WindowHost {
  void destroy_calling_window() override {}
  void destroy_window(const std::string&) override {}
};
struct NoBackground final : BackgroundRunner {
  void run(std::function<void()> work) override { work(); }
};

}  // namespace vellum::commands::testing
