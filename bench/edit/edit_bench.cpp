// A one-page edit saved under a new name, whole process against whole process: open_document,
// rotate_page_cmd of page 1 by 90 degrees and save_document_as in one run of
// vellumcraft-dispatch, beside `qpdf --rotate=+90:1 in out`. Both kinds of large file at 500,
// 2,000 and 10,000 pages: the cost should grow with the file only as far as reading and
// writing it must.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum::bench;

void BM_RotateOnePageAndSaveAs(benchmark::State& state, Growth growth, int pages) {
  const fs::path file = grown_file(growth, pages);
  const fs::path out = scratch() / "rotated.pdf";
  const int runs = repetitions(5);
  const std::string handle = std::to_string(kFirstHandle);
  const std::string lines =
      open_line(file) +
      call_line("rotate_page_cmd", "{\"handle\":" + handle + ",\"pageIndex\":0,\"deltaDegrees\":90}") +
      call_line("save_document_as",
                "{\"handle\":" + std::to_string(kFirstHandle + 1) + ",\"path\":" + json_path(out) + "}");
  ProcessRun ours;
  ProcessRun qpdf;
  auto fresh = [&] {
    std::error_code ignored;
    fs::remove(out, ignored);
  };
  for (auto _ : state) {
    ours = median_run(runs, [&] {
      fresh();
      return Command{{dispatch_program()}, lines};
    });
    qpdf = median_run(runs, [&] {
      fresh();
      return Command{{"qpdf", "--rotate=+90:1", file.string(), out.string()}};
    });
  }
  if (!check_answers(ours)) state.SkipWithError(ours.output.substr(0, 300).c_str());
  set_counters(state, ours, qpdf);
  report("open, rotate page 1, save as, " + std::to_string(pages) + " pages (" + growth_name(growth) + ")", ours,
         "qpdf --rotate=+90:1", qpdf, pages >= 2000 ? "time <= 1.0x, memory <= 1.5x" : "");
}

void register_all() {
  const std::vector<int> sizes = short_mode() ? std::vector<int>{200} : std::vector<int>{500, 2000, 10000};
  for (Growth growth : {Growth::Shared, Growth::Separate})
    for (int pages : sizes)
      benchmark::RegisterBenchmark(
          ("RotateOnePageAndSaveAs/" + std::string(growth_name(growth)) + "/" + std::to_string(pages)).c_str(),
          BM_RotateOnePageAndSaveAs, growth, pages)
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
