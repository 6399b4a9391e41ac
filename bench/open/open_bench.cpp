// Opening a large file and painting its first page, as the window does: open_document through
// the command table, then page 1 at 1,000 px through the engine's cache (the tile scheme's
// render), all in one run of vellumcraft-dispatch, beside `mutool draw -w 1000` of page 1, the
// runs of the two taken in turn. Both kinds of large file (pages sharing objects, every page its
// own objects), at 100, 1,000 and 10,000 pages, so the growth shows too; each size gives both
// whole runs' times, both peak memories and their ratios, and the time to the first page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr std::uint32_t kWidth = 1000;

void BM_OpenAndPaintFirstPage(benchmark::State& state, Growth growth, int pages) {
  const fs::path file = grown_file(growth, pages);
  // The goal is judged at 10,000 pages, where a run's time swings most with how quickly the
  // machine hands out memory: more runs there, for a steadier median.
  const int runs = repetitions(pages >= 10000 ? 11 : 5);
  const std::string lines = open_line(file) + tile_line(kFirstHandle, 0, kWidth);
  PairedRuns runs_of_both;
  for (auto _ : state) {
    runs_of_both = paired_median_runs(
        runs,
        [&] {
          return Command{{dispatch_program()}, lines};
        },
        [&] {
          return Command{{"mutool", "draw", "-q", "-w", std::to_string(kWidth), "-F", "pam", "-o", "/dev/null",
                          file.string(), "1"}};
        });
  }
  ProcessRun& ours = runs_of_both.ours;
  const ProcessRun& mutool = runs_of_both.peer;
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, mutool);
  const std::string what = std::to_string(pages) + " pages (" + growth_name(growth) + ")";
  const bool long_file = pages >= 10000;
  report("open and paint page 1, " + what, ours, "mutool draw -w 1000", mutool, long_file ? "memory <= 2.0x" : "");
  // The time to the first page: until the page's answer reaches the window, the exit that
  // follows (which removes the working copy) not counted; mutool's page is out only when it
  // ends, so its whole run counts.
  if (ours.ok && mutool.ok) {
    std::printf(
        "ratio first page shown, %s: ours %.4f s to the page's answer, mutool draw -w 1000 %.4f s (its whole "
        "run), time %.2fx%s\n",
        what.c_str(), ours.answered_seconds, mutool.seconds, ours.answered_seconds / mutool.seconds,
        long_file ? " (goal: time <= 2.0x)" : "");
    std::fflush(stdout);
  }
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
