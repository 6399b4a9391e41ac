// The engine for the benchmarks that render or open documents; apart from bench_support.cpp so
// the programs that never call it do not link it.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"

namespace vellum::bench {

const engine::EngineHandle& shared_engine() {
  static const engine::EngineHandle* handle = [] {
    std::optional<std::filesystem::path> folder;
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env)
      folder = std::filesystem::path(env);
    else
      folder = engine::locate_pdfium_folder();
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) {
      std::fprintf(stderr, "%s\n", spawned.error().message().c_str());
      std::exit(1);
    }
    return new engine::EngineHandle(std::move(*spawned));
  }();
  return *handle;
}

}  // namespace vellum::bench
