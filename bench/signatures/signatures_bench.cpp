// The signature listing the page asks for after every open, whole process against whole process:
// open_document and list_signatures_cmd in one run of vellumcraft-dispatch, on each signed corpus
// file and on a 2,000-page file qpdf makes from one of them (its form and signatures kept),
// beside `pdfsig -nocert -no-ocsp` on the same file in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

constexpr const char* kRepeated = "signed/pyhanko-minimal-two-fields-signed-twice.pdf";

std::vector<fs::path> signed_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(bench::corpus_dir() / "signed")) {
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The signed file's first page over and over; qpdf keeps the primary input's form and signatures.
fs::path repeated_file(int pages) {
  const fs::path out = bench::scratch() / ("signed-" + std::to_string(pages) + ".pdf");
  if (fs::exists(out)) return out;
  std::string range = "1";
  for (int i = 1; i < pages; ++i) range += ",1";
  const fs::path source = bench::corpus_dir() / kRepeated;
  if (bench::time_command({"qpdf", source.string(), "--pages", ".", range, "--", out.string()}) < 0) {
    throw std::runtime_error("qpdf could not make " + out.string());
  }
  return out;
}

void open_and_list_beside_pdfsig(benchmark::State& state, const fs::path& file, const std::string& label) {
  const std::string lines =
      bench::open_line(file) +
      bench::call_line("list_signatures_cmd", "{\"handle\":" + std::to_string(bench::kFirstHandle) + "}");
  const int runs = bench::repetitions(5);
  bench::ProcessRun ours;
  bench::ProcessRun pdfsig;
  for (auto _ : state) {
    ours = bench::median_run(runs, [&] { return bench::Command{{bench::dispatch_program()}, lines}; });
    pdfsig = bench::median_run(runs, [&] { return bench::Command{{"pdfsig", "-nocert", "-no-ocsp", file.string()}}; });
  }
  if (!bench::check_answers(ours)) {
    state.SkipWithError(ours.output.substr(0, 300).c_str());
    return;
  }
  bench::set_counters(state, ours, pdfsig);
  bench::report("open and list the signatures, " + label, ours, "pdfsig -nocert -no-ocsp", pdfsig, "time <= 2.0x");
}

void BM_ListSignaturesOfEachSignedFile(benchmark::State& state) {
  const auto files = signed_files();
  const auto& file = files.at(static_cast<std::size_t>(state.range(0)));
  open_and_list_beside_pdfsig(state, file, file.filename().string());
}
BENCHMARK(BM_ListSignaturesOfEachSignedFile)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ListSignaturesOfALongSignedFile(benchmark::State& state) {
  const int pages = bench::short_mode() ? 100 : 2000;
  open_and_list_beside_pdfsig(state, repeated_file(pages),
                              std::to_string(pages) + " pages of " + fs::path(kRepeated).filename().string());
}
BENCHMARK(BM_ListSignaturesOfALongSignedFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_scratch();
  return 0;
}
