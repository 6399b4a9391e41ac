// Reading every page's text through the commands, whole process against whole process, the runs
// of the two taken in turn, on files whose fonts are objects of their own (LaTeX pages, the
// separate kind of large file, and LibreOffice Writer pages) at 100, 1,000 and 10,000 pages:
// - search: open_document and search_document_cmd in one run of vellumcraft-dispatch, beside
//   `pdftotext file - | grep -c`; the word searched for is on no page, so both read every page;
// - text export: open_document and export_text_cmd, beside `pdftotext file out.txt`.
// The memory of both should stay flat as the pages grow: a page's text is let go once read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr const char* kAbsentWord = "xylophone";

const char* kind_name(Growth growth) { return growth == Growth::Office ? "office pages" : "LaTeX pages"; }

void BM_SearchWholeDocument(benchmark::State& state, Growth growth, int pages) {
  const fs::path file = grown_file(growth, pages);
  const int runs = repetitions(5);
  const std::string lines =
      open_line(file) +
      call_line("search_document_cmd", "{\"request\":{\"handle\":" + std::to_string(kFirstHandle) + ",\"query\":\"" +
                                           kAbsentWord + "\",\"matchCase\":false,\"wholeWord\":false}}");
  PairedRuns both;
  for (auto _ : state) {
    both = paired_median_runs(
        runs,
        [&] {
          return Command{{dispatch_program()}, lines};
        },
        [&] {
          return Command{{"sh", "-c", std::string("pdftotext -q \"$1\" - | grep -c -i ") + kAbsentWord + "; exit 0",
                          "sh", file.string()}};
        });
  }
  ProcessRun& ours = both.ours;
  const ProcessRun& poppler = both.peer;
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, poppler);
  report("search " + std::to_string(pages) + " " + kind_name(growth) + " (fonts of their own)", ours,
         "pdftotext | grep -c", poppler, "time <= 1.0x, memory <= 1.5x");
}

void BM_ExportText(benchmark::State& state, Growth growth, int pages) {
  const fs::path file = grown_file(growth, pages);
  const fs::path ours_out = scratch() / "ours.txt";
  const fs::path theirs_out = scratch() / "theirs.txt";
  const int runs = repetitions(5);
  const std::string lines =
      open_line(file) + call_line("export_text_cmd", "{\"request\":{\"handle\":" + std::to_string(kFirstHandle) +
                                                         ",\"outputPath\":" + json_path(ours_out) + "}}");
  PairedRuns both;
  for (auto _ : state) {
    // The export never replaces a file, so each run writes to a path that is free.
    both = paired_median_runs(
        runs,
        [&] {
          std::error_code ignored;
          fs::remove(ours_out, ignored);
          return Command{{dispatch_program()}, lines};
        },
        [&] {
          return Command{{"pdftotext", "-q", file.string(), theirs_out.string()}};
        });
  }
  ProcessRun& ours = both.ours;
  const ProcessRun& poppler = both.peer;
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, poppler);
  report("export text " + std::to_string(pages) + " " + kind_name(growth) + " (fonts of their own)", ours, "pdftotext",
         poppler, "time <= 1.0x, memory <= 1.5x");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{50} : std::vector<int>{100, 1000, 10000};
  for (Growth growth : {Growth::Separate, Growth::Office}) {
    const std::string kind = growth == Growth::Office ? "office/" : "latex/";
    for (int pages : sizes) {
      benchmark::RegisterBenchmark(("SearchWholeDocument/" + kind + std::to_string(pages)).c_str(),
                                   BM_SearchWholeDocument, growth, pages)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("ExportText/" + kind + std::to_string(pages)).c_str(), BM_ExportText, growth, pages)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
