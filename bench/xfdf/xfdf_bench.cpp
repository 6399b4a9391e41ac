// Large requests of the annotation commands, whole process (vellumcraft-dispatch): an XFDF
// import of many annotations onto one page against the same import of a quarter as many (the
// work must grow with the count, not its square: about 4x, never 16x), and one highlight of
// many quads against one of a single quad (the memory a quad costs from the request to the
// committed file). No other program imports XFDF or adds annotations this way: the comparisons
// are with ourselves on a smaller input of the same kind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

const fs::path kSource = "plain/samplefiles-pdflatex-4-pages.pdf";

fs::path document_copy() {
  const fs::path copy = bench::scratch() / "four-pages.pdf";
  if (!fs::exists(copy)) fs::copy_file(bench::corpus_dir() / kSource, copy);
  return copy;
}

// count highlights of four quads each, all on the first page.
fs::path xfdf_file(int count) {
  const fs::path file = bench::scratch() / ("highlights-" + std::to_string(count) + ".xfdf");
  if (fs::exists(file)) return file;
  std::ofstream out(file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>\n";
  for (int i = 0; i < count; ++i) {
    const int x = 40 + i % 400, y = 100 + (i / 400) % 600;
    out << "<highlight page=\"0\" color=\"#FFFF00\" rect=\"" << x << ',' << y << ',' << x + 20 << ',' << y + 12
        << "\" coords=\"";
    for (int q = 0; q < 4; ++q) {
      if (q != 0) out << ',';
      out << x << ',' << y + 12 << ',' << x + 20 << ',' << y + 12 << ',' << x << ',' << y << ',' << x + 20 << ',' << y;
    }
    out << "\"/>\n";
  }
  out << "</annots></xfdf>\n";
  return file;
}

bench::ProcessRun import_run(int count) {
  const fs::path xfdf = xfdf_file(count);
  const std::string lines =
      bench::open_line(document_copy()) +
      bench::call_line("import_xfdf_cmd", "{\"request\":{\"handle\":" + std::to_string(bench::kFirstHandle) +
                                              ",\"inputPath\":" + bench::json_path(xfdf) + "}}");
  bench::ProcessRun run = bench::median_run(bench::repetitions(3), [&] {
    return bench::Command{{bench::dispatch_program()}, lines};
  });
  bench::check_answers(run);
  return run;
}

void BM_XfdfImportGrowsWithTheCount(benchmark::State& state) {
  const int most = bench::short_mode() ? 4000 : 16000;
  bench::ProcessRun large;
  bench::ProcessRun quarter;
  for (auto _ : state) {
    large = import_run(most);
    quarter = import_run(most / 4);
  }
  if (!large.ok || !quarter.ok) {
    state.SkipWithError("the import failed");
    return;
  }
  bench::set_counters(state, large, quarter);
  bench::report("XFDF import of " + std::to_string(most) + " highlights onto one page", large,
                "the same import of " + std::to_string(most / 4), quarter, "time <= 5.0x");
}
BENCHMARK(BM_XfdfImportGrowsWithTheCount)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bench::ProcessRun highlight_run(int quads) {
  std::string list;
  for (int q = 0; q < quads; ++q) list += std::string(q == 0 ? "" : ",") + "[10,20,110,32]";
  const std::string request = "{\"request\":{\"handle\":" + std::to_string(bench::kFirstHandle) +
                              ",\"pageIndex\":0,\"rect\":[10,20,110,32],\"color\":[1,1,0],\"opacity\":0.5,"
                              "\"contents\":null,\"annotation\":{\"kind\":\"highlight\",\"quads\":[" +
                              list + "]}}}";
  const std::string lines = bench::open_line(document_copy()) + bench::call_line("add_annotation_cmd", request);
  bench::ProcessRun run = bench::median_run(bench::repetitions(3), [&] {
    return bench::Command{{bench::dispatch_program()}, lines};
  });
  bench::check_answers(run);
  return run;
}

void BM_MemoryOfAQuad(benchmark::State& state) {
  const int quads = 10'000;  // the most one annotation takes
  bench::ProcessRun many;
  bench::ProcessRun one;
  for (auto _ : state) {
    many = highlight_run(quads);
    one = highlight_run(1);
  }
  if (!many.ok || !one.ok) {
    state.SkipWithError("the highlight was not added");
    return;
  }
  bench::set_counters(state, many, one);
  bench::report("a highlight of " + std::to_string(quads) + " quads", many, "one of a single quad", one);
  std::printf("per quad: %.0f bytes at the peak (goal: <= 2500)\n",
              (many.peak_mib - one.peak_mib) * 1024 * 1024 / quads);
}
BENCHMARK(BM_MemoryOfAQuad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_scratch();
  return 0;
}
