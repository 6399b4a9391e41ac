// Loading a file and writing it out in full, and merging files, whole process against whole
// process, at 100, 1,000 and 10,000 pages of both kinds of large file:
// - load + full save: vellum-rewrite (our document layer's load and full save) beside
//   `mutool clean in out` and `qpdf in out`, and on the largest corpus file;
// - merge: merge_documents_cmd through vellumcraft-dispatch of ten files of a tenth of the pages
//   each (separate links, so no side can tell they are one file) beside
//   `qpdf --empty --pages ... -- out`, and beside qpdf at its fastest (streams neither decoded nor
//   compressed), the runs of the two taken in turn.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr int kMergeParts = 10;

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
    mutool = median_run(runs, [&] { return Command{{"mutool", "clean", file.string(), out.string()}}; });
    qpdf = median_run(runs, [&] { return Command{{"qpdf", file.string(), out.string()}}; });
  }
  if (!ours.ok) state.SkipWithError("vellum-rewrite failed");
  set_counters(state, ours, mutool);
  report("load + full save, " + label, ours, "mutool clean", mutool, "time <= 1.3x, memory <= 2.0x");
  report("load + full save, " + label, ours, "qpdf in out", qpdf);
}

// Ten links to one file of pages / 10 pages.
std::vector<fs::path> merge_parts(Growth growth, int pages) {
  const fs::path part = grown_file(growth, pages / kMergeParts);
  const fs::path links = scratch() / ("merge-" + std::string(growth_name(growth)) + "-" + std::to_string(pages));
  std::error_code ec;
  fs::create_directories(links, ec);
  std::vector<fs::path> parts;
  for (int i = 0; i < kMergeParts; ++i) {
    const fs::path link = links / ("part-" + std::to_string(i) + ".pdf");
    fs::remove(link, ec);
    fs::create_symlink(part, link, ec);
    parts.push_back(link);
  }
  return parts;
}

void BM_Merge(benchmark::State& state, Growth growth, int pages) {
  const std::vector<fs::path> parts = merge_parts(growth, pages);
  const std::string label = "merge of " + std::to_string(kMergeParts) + " files, " + std::to_string(pages) +
                            " pages (" + growth_name(growth) + ")";
  MergeRuns merged, fastest;
  for (auto _ : state) {
    merged = paired_merge_runs(parts, scratch() / "merged.pdf", repetitions(5));
    // qpdf at its fastest: streams copied as they are, neither decoded nor compressed.
    fastest = paired_merge_runs(parts, scratch() / "merged.pdf", repetitions(7),
                                {"--compress-streams=n", "--decode-level=none"});
  }
  if (!merged.ours.ok) state.SkipWithError(merged.ours.output.substr(0, 300).c_str());
  set_counters(state, fastest.ours, fastest.qpdf);
  report(label, merged.ours, "qpdf --empty --pages", merged.qpdf);
  report(label, fastest.ours, "qpdf --compress-streams=n --decode-level=none --empty --pages", fastest.qpdf,
         "time <= 1.0x, memory <= 1.5x");
}

void register_all() {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{100} : std::vector<int>{100, 1000, 10000};
  for (Growth growth : {Growth::Shared, Growth::Separate}) {
    for (int pages : sizes) {
      const std::string name = std::string(growth_name(growth)) + "/" + std::to_string(pages);
      const std::string label = std::to_string(pages) + " pages (" + growth_name(growth) + ")";
      benchmark::RegisterBenchmark(("LoadAndFullSave/" + name).c_str(), BM_LoadAndFullSave, grown_file(growth, pages),
                                   label)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Merge/" + name).c_str(), BM_Merge, growth, pages)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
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
