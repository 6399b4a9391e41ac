// Rendering every page of a file at 1,000 px, whole process against whole process: open_document
// and one tile render per page in one run of vellumcraft-dispatch, beside `mutool draw -w 1000`
// of all pages. Scans (JBIG2 pages that all show one shared image, JPEG pages each with its own)
// the same JBIG2 page with an image of its own each time, JPEG pages each with their own) and text
// pages with figures, the runs of the two taken in turn. The tiles stay in the engine's bitmap
// cache, as in the window.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr std::uint32_t kWidth = 1000;

void BM_RenderEveryPage(benchmark::State& state, fs::path file, int pages, std::string label, std::string goal) {
  const int runs = repetitions(7);
  std::string lines = open_line(file);
  for (int page = 0; page < pages; ++page) lines += tile_line(kFirstHandle, static_cast<std::uint32_t>(page), kWidth);
  PairedRuns both;
  for (auto _ : state) {
    both = paired_median_runs(
        runs,
        [&] {
          return Command{{dispatch_program()}, lines};
        },
        [&] {
          return Command{
              {"mutool", "draw", "-q", "-w", std::to_string(kWidth), "-F", "pam", "-o", "/dev/null", file.string()}};
        });
  }
  ProcessRun& ours = both.ours;
  const ProcessRun& mutool = both.peer;
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, mutool);
  report("render " + std::to_string(pages) + " pages at 1000 px, " + label, ours, "mutool draw -w 1000", mutool, goal);
}

void register_all() {
  const int pages = short_mode() ? 5 : 20;
  for (Scan scan : {Scan::Jbig2Shared, Scan::Jbig2Separate, Scan::JpegSeparate})
    benchmark::RegisterBenchmark(("RenderEveryPage/" + std::string(scan_name(scan))).c_str(), BM_RenderEveryPage,
                                 scan_file(scan, pages), pages, std::string(scan_name(scan)) + " scan", "time <= 1.2x")
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RenderEveryPage/text", BM_RenderEveryPage, grown_file(Growth::Shared, pages), pages,
                               std::string("text pages with figures"), std::string())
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
