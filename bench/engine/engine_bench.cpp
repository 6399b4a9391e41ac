// The tile scheme's repeat path in process: the same page at the same width again, answered
// from the engine's cache as a shared bitmap without a copy. Goal: under 1 ms. (Rendering and
// searching against other programs are whole-process benchmarks: bench/render, bench/search.)
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"

namespace {

using vellum::engine::EngineHandle;

constexpr std::uint32_t kWidth = 1000;

const EngineHandle& engine() { return vellum::bench::shared_engine(); }

void BM_CachedRerenderAt1000(benchmark::State& state) {
  auto handle = engine().open_path(vellum::bench::grown_file(vellum::bench::Growth::Shared, 14));
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  auto first = engine().request_render_cached(*handle, 0, kWidth);
  if (!first) {
    state.SkipWithError(first.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto bitmap = engine().request_render_cached(*handle, 0, kWidth);
    benchmark::DoNotOptimize(bitmap);
  }
  engine().release_document(*handle);
}
BENCHMARK(BM_CachedRerenderAt1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vellum::bench::remove_scratch();
  return 0;
}
