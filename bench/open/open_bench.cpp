// Opening a large file and painting its first page, as the window does: open_document through
// the command table, then page 1 at 1,000 px through the engine's cache (the tile scheme's
// render), all in one run of vellumcraft-dispatch, beside `mutool draw -w 1000` of page 1. Both
// kinds of large file (pages sharing objects, every page its own objects), at 100, 1,000 and
// 10,000 pages, so the growth shows too; each line gives both times, both peak memories and
// their ratios.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr std::uint32_t kWidth = 1000;

void BM_OpenAndPaintFirstPage(benchmark::State& state, Growth growth, int pages) {
  const fs::path file = grown_file(growth, pages);
  const int runs = repetitions(5);
  const std::string lines = open_line(file) +
                            tile_line(kFirstHandle, 0, kWidth);
  ProcessRun ours;
  ProcessRun mutool;
  for (auto _ : state) {
    ours = median_run(runs, [&] { return Command{{dispatch_program()}, lines}; });
    mutool = median_run(runs, [&] {
      return Command{{"mutool", "draw", "-q", "-w", std::to_string(kWidth), "-F", "pam", "-o", "/dev/null",
                      file.string(), "1"}};
    });
  }
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, mutool);
  report("open and paint page 1, " + std::to_string(pages) + " pages (" + growth_name(growth) + ")", ours,
         "mutool draw -w 1000", mutool, pages >= 10000 ? "time and memory <= 2.0x" : "");
}

void register_all() {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{200} : std::vector<int>{100, 1000, 10000};
  for (Growth growth : {Growth::Shared, Growth::Separate})
    for (int pages : sizes)
      benchmark::RegisterBenchmark(
          ("OpenAndPaintFirstPage/" + std::string(growth_name(growth)) + "/" + std::to_string(pages)).c_str(),
          BM_OpenAndPaintFirstPage, growth, pages)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
