// The signature listing the page asks for after every open: list_signatures_cmd through the
// application's dispatcher (a real SessionState over the real engine) on each signed corpus file
// and on a 2,000-page file qpdf makes from one of them (its AcroForm and signatures kept), beside
// `pdfsig -nocert -no-ocsp` on the same file in the same run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_dispatch.hpp"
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

void list_beside_pdfsig(benchmark::State& state, const fs::path& file, const std::string& label) {
  bench::Dispatcher backend;
  auto opened = backend.call("open_document", {{"path", file.string()}, {"password", nullptr}});
  if (!opened.ok) {
    state.SkipWithError(opened.json.c_str());
    return;
  }
  const auto handle = nlohmann::json::parse(opened.json).at("handle").get<std::uint64_t>();
  std::size_t listed = 0;
  double ours = -1;
  for (auto _ : state) {
    ours = bench::best_seconds(bench::repetitions(10), [&] {
      auto answer = backend.call("list_signatures_cmd", {{"handle", handle}});
      if (!answer.ok) throw std::runtime_error(answer.json);
      listed = nlohmann::json::parse(answer.json).size();
    });
  }
  backend.call("close_document", {{"handle", handle}});
  if (listed == 0) {
    state.SkipWithError("no signature listed");
    return;
  }
  const double pdfsig = bench::best_command(bench::repetitions(5), {"pdfsig", "-nocert", "-no-ocsp", file.string()});
  bench::report_ratio("list_signatures_cmd, " + label, ours, "pdfsig -nocert -no-ocsp", pdfsig);
  state.SetLabel(label + ", " + std::to_string(listed) + " signatures");
}

void BM_ListSignaturesOfEachSignedFile(benchmark::State& state) {
  const auto files = signed_files();
  const auto& file = files.at(static_cast<std::size_t>(state.range(0)));
  list_beside_pdfsig(state, file, file.filename().string());
}
BENCHMARK(BM_ListSignaturesOfEachSignedFile)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ListSignaturesOfALongSignedFile(benchmark::State& state) {
  const int pages = bench::short_mode() ? 100 : 2000;
  list_beside_pdfsig(state, repeated_file(pages), std::to_string(pages) + " pages of " + fs::path(kRepeated).filename().string());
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
