// Loading a file and writing it out in full, whole process against whole process: vellum-rewrite
// (our document layer's load and full save) beside `qpdf in out` and `mutool clean in out`, on
// 2,000 pages of both kinds of large file and the largest corpus file.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

fs::path largest_corpus_file() {
  fs::path best;
  std::uintmax_t best_size = 0;
  for (const fs::path& path : plain_corpus_pdfs()) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > best_size) {
      best_size = size;
      best = path;
    }
  }
  return best;
}

void BM_LoadAndFullSave(benchmark::State& state, fs::path file, std::string label) {
  const fs::path out = scratch() / "rewritten.pdf";
  const int runs = repetitions(5);
  ProcessRun ours;
  ProcessRun qpdf;
  ProcessRun mutool;
  for (auto _ : state) {
    ours = median_run(runs, [&] { return Command{{VELLUM_REWRITE_PROGRAM, file.string(), out.string()}}; });
    qpdf = median_run(runs, [&] { return Command{{"qpdf", file.string(), out.string()}}; });
    mutool = median_run(runs, [&] { return Command{{"mutool", "clean", file.string(), out.string()}}; });
  }
  if (!ours.ok) state.SkipWithError("vellum-rewrite failed");
  set_counters(state, ours, qpdf);
  report("load + full save, " + label, ours, "qpdf in out", qpdf, "time <= 1.0x");
  report("load + full save, " + label, ours, "mutool clean", mutool);
}

void register_all() {
  const int pages = short_mode() ? 200 : 2000;
  for (Growth growth : {Growth::Shared, Growth::Separate}) {
    const std::string label = std::to_string(pages) + " pages (" + growth_name(growth) + ")";
    benchmark::RegisterBenchmark(("LoadAndFullSave/" + std::string(growth_name(growth))).c_str(), BM_LoadAndFullSave,
                                 grown_file(growth, pages), label)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  if (fs::path largest = largest_corpus_file(); !largest.empty())
    benchmark::RegisterBenchmark("LoadAndFullSave/largest-corpus-file", BM_LoadAndFullSave, largest,
                                 largest.filename().string())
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
