// New files from page groups, whole process against whole process: a split into parts of 100
// pages (open_document and split_document_cmd in one run of vellumcraft-dispatch) beside
// `qpdf --split-pages=100`, at 2,000 and 10,000 pages of both kinds of large file; and a merge of
// 20 real corpus files (merge_documents_cmd, which also opens the result) beside
// `qpdf --empty --pages ...`.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

// A failed answer check marks the benchmark as an error, with at most the first 300 characters of
// our output as the message. SkipWithError does not leave the function, so the counters are still
// set and the caller still goes on to its report.
void check_and_count(benchmark::State& state, ProcessRun& ours, const ProcessRun& peer) {
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  vellum::bench::set_counters(state, ours, peer);
}

void BM_SplitIntoPartsOf100(benchmark::State& state, Growth growth, int pages) {
  const fs::path file = grown_file(growth, pages);
  const fs::path parts = scratch() / "parts";
  const int runs = repetitions(3);
  // Both commands go to one process, so the split can name kFirstHandle before anything has run:
  // it is the handle the open line ahead of it yields. The order of the two lines therefore
  // matters. With 100 pages to a part, 2,000 pages make 20 parts and 10,000 make 100.
  const std::string lines =
      open_line(file) +
      call_line("split_document_cmd", "{\"request\":{\"handle\":" + std::to_string(kFirstHandle) +
                                          ",\"mode\":[\"everyN\",100],\"outputDir\":" + json_path(parts) + "}}");
  ProcessRun ours;
  ProcessRun qpdf;
  for (auto _ : state) {
    // Both sides write into the same folder, so each callback empties it before handing over its
    // command; otherwise qpdf would start among the parts left by our runs.
    ours = median_run(runs, [&] {
      empty_folder(parts);
      return Command{{dispatch_program()}, lines};
    });
    qpdf = median_run(runs, [&] {
      empty_folder(parts);
      return Command{{"qpdf", "--split-pages=100", file.string(), (parts / "part-%d.pdf").string()}};
    });
  }
  check_and_count(state, ours, qpdf);
  report("split into parts of 100, " + std::to_string(pages) + " pages (" + growth_name(growth) + ")", ours,
         "qpdf --split-pages=100", qpdf, "time <= 1.0x");
}

// The report counts the sources in hand, not the number asked for, so its label stays right if
// merge_sources gives a different number.
void BM_MergeRealFiles(benchmark::State& state, std::size_t count) {
  const std::vector<fs::path> sources = merge_sources(count);
  const MergeRuns merged = merge_beside_qpdf(state, sources, scratch() / "merged.pdf", repetitions(5));
  report("merge of " + std::to_string(sources.size()) + " corpus files", merged.ours, "qpdf --empty --pages",
         merged.qpdf, "time <= 1.0x");
}

// The same beside qpdf at its fastest: streams copied as they are, neither decoded nor compressed.
void BM_MergeRealFilesFastestPeer(benchmark::State& state, std::size_t count) {
  const std::vector<fs::path> sources = merge_sources(count);
  // The result goes to the same path as in BM_MergeRealFiles, so neither benchmark can count on
  // its merged file outlasting the other.
  const MergeRuns merged = merge_beside_qpdf(state, sources, scratch() / "merged.pdf", repetitions(9),
                                             {"--compress-streams=n", "--decode-level=none"});
  report("merge of " + std::to_string(sources.size()) + " corpus files", merged.ours,
         "qpdf --compress-streams=n --decode-level=none --empty --pages", merged.qpdf, "time <= 1.0x, memory <= 1.5x");
}

void register_all() {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{300} : std::vector<int>{2000, 10000};
  // One iteration each, because the repeats happen inside the body through repetitions(); more
  // iterations would multiply whole sets of process runs. The full mode registers four split
  // benchmarks (two kinds by two sizes), the short mode two.
  for (Growth growth : {Growth::Shared, Growth::Separate})
    for (int pages : sizes)
      benchmark::RegisterBenchmark(
          ("SplitIntoPartsOf100/" + std::string(growth_name(growth)) + "/" + std::to_string(pages)).c_str(),
          BM_SplitIntoPartsOf100, growth, pages)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  const std::size_t count = short_mode() ? 5 : 20;
  benchmark::RegisterBenchmark(("MergeRealFiles/" + std::to_string(count)).c_str(), BM_MergeRealFiles, count)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("MergeRealFilesFastestPeer/" + std::to_string(count)).c_str(),
                               BM_MergeRealFilesFastestPeer, count)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// Registration comes before RunSpecifiedBenchmarks, which runs just what is registered by then.
// The scratch folder goes last, since the parts and the merged file are written under it during
// the runs.
int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
