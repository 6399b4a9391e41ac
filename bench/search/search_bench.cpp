// Searching a whole document through the command, whole process against whole process:
// open_document and search_document_cmd in one run of vellumcraft-dispatch, beside
// `pdftotext file - | grep -c`, on 1,000 pages whose fonts are objects of their own (the
// separate kind of large file). The word searched for is on no page, so both read every page.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

constexpr const char* kAbsentWord = "xylophone";

void BM_SearchWholeDocument(benchmark::State& state, int pages) {
  const fs::path file = grown_file(Growth::Separate, pages);
  const int runs = repetitions(5);
  const std::string lines =
      call_line("open_document", "{\"path\":" + json_path(file) + ",\"password\":null}") +
      call_line("search_document_cmd", "{\"request\":{\"handle\":" + std::to_string(kFirstHandle) + ",\"query\":\"" +
                                           kAbsentWord + "\",\"matchCase\":false,\"wholeWord\":false}}");
  ProcessRun ours;
  ProcessRun poppler;
  for (auto _ : state) {
    ours = median_run(runs, [&] { return Command{{dispatch_program()}, lines}; });
    poppler = median_run(runs, [&] {
      return Command{{"sh", "-c", std::string("pdftotext -q \"$1\" - | grep -c -i ") + kAbsentWord + "; exit 0", "sh",
                      file.string()}};
    });
  }
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, poppler);
  report("search " + std::to_string(pages) + " pages (fonts of their own)", ours, "pdftotext | grep -c", poppler,
         "time <= 1.0x");
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = short_mode() ? 50 : 1000;
  benchmark::RegisterBenchmark(("SearchWholeDocument/" + std::to_string(pages)).c_str(), BM_SearchWholeDocument, pages)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
