// The engine's hot paths beside independent tools on the same input in the same run:
// rendering pages at 1,000 px (pdftoppm, mutool draw), a cached re-render through
// request_render_cached, and searching a 1,000-page text document (pdftotext | grep -c).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::engine::DocumentHandle;
using vellum::engine::EngineHandle;

using vellum::bench::pages_file;
using vellum::bench::scratch;
using vellum::bench::seconds_since;

constexpr std::uint32_t kWidth = 1000;

const EngineHandle& engine() { return vellum::bench::shared_engine(); }

// Full runs take the best of three, since the machine is shared; short runs one.
int repetitions() { return vellum::bench::repetitions(3); }

void BM_RenderPagesAt1000(benchmark::State& state) {
  const int pages = vellum::bench::short_mode() ? 10 : 100;
  fs::path file = pages_file(pages);
  auto handle = engine().open_path(file);
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  auto sizes = engine().page_sizes(*handle);
  double ours = -1;
  for (auto _ : state) {
    ours = vellum::bench::best_seconds(repetitions(), [&] {
      for (int page = 0; page < pages; ++page) {
        auto bitmap = engine().render_page_uncached(*handle, static_cast<std::uint32_t>(page), kWidth);
        benchmark::DoNotOptimize(bitmap);
      }
    });
  }
  engine().release_document(*handle);
  state.counters["pages_per_second"] = pages / ours;
  // The same pixel size for the peers: pdftoppm by resolution, mutool by width.
  double dpi = sizes && !sizes->empty() ? kWidth * 72.0 / (*sizes)[0].width : 100.0;
  std::string dpi_text = std::to_string(static_cast<int>(std::lround(dpi)));
  double poppler = vellum::bench::best_command(
      repetitions(), {"pdftoppm", "-r", dpi_text, file.string(), (scratch() / "poppler").string()});
  double mutool = vellum::bench::best_command(repetitions(), {"mutool", "draw", "-q", "-w", std::to_string(kWidth), "-o",
                                                              (scratch() / "mutool-%d.pam").string(), file.string()});
  vellum::bench::report_ratio("render " + std::to_string(pages) + " pages at 1000 px", ours, "pdftoppm", poppler);
  vellum::bench::report_ratio("render " + std::to_string(pages) + " pages at 1000 px", ours, "mutool draw", mutool);
  for (const auto& entry : fs::directory_iterator(scratch()))
    if (entry.path().extension() != ".pdf") fs::remove(entry.path());
}
BENCHMARK(BM_RenderPagesAt1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tile scheme's path: the same page at the same width again, answered from the cache as a
// shared bitmap without a copy. Goal: under 1 ms.
void BM_CachedRerenderAt1000(benchmark::State& state) {
  auto handle = engine().open_path(pages_file(vellum::bench::short_mode() ? 10 : 100));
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

void BM_SearchTextDocument(benchmark::State& state) {
  const int pages = vellum::bench::short_mode() ? 50 : 1000;
  fs::path file = pages_file(pages);
  auto handle = engine().open_path(file);
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  double ours = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto found = engine().search_text(*handle, "trace", false, false, static_cast<std::size_t>(-1));
    ours = seconds_since(start);
    hits = found ? found->size() : 0;
  }
  engine().release_document(*handle);
  state.counters["hits"] = static_cast<double>(hits);
  double peer = vellum::bench::time_command(
      {"sh", "-c", "pdftotext -q \"$1\" - | grep -c -i trace", "sh", file.string()});
  vellum::bench::report_ratio("search " + std::to_string(pages) + " pages", ours, "pdftotext | grep -c", peer);
}
BENCHMARK(BM_SearchTextDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vellum::bench::remove_scratch();
  return 0;
}
