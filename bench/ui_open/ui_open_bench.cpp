// The back end's share of opening a document in the window: open_document through the
// application's dispatcher (a real SessionState over the real engine), then page 0 rendered at
// the view's width through the engine. The end-to-end run times the same files from the press of
// the open button to the first page painted; the difference is what the page and the shell add.
//
// The files are made the way the end-to-end tests make them: the first pages of the tracemonkey
// paper over and over with qpdf, 1 page and 1,000 pages (100 in short mode).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_dispatch.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

// A 612 pt wide page at zoom 1 on a display of pixel ratio 1: 816 px, the width the view asks.
constexpr std::uint32_t kViewWidth = 816;

using bench::pages_file;
using bench::scratch;

// One dispatcher for the whole run, as the application has one.
bench::Dispatcher& backend_of_run() {
  static auto* shared = new bench::Dispatcher;
  return *shared;
}

void BM_OpenAndRenderFirstPage(benchmark::State& state) {
  const int pages = bench::short_mode() && state.range(0) > 1 ? 100 : static_cast<int>(state.range(0));
  const fs::path file = pages_file(pages);
  bench::Dispatcher& backend = backend_of_run();
  int copy = 0;
  for (auto _ : state) {
    // A path of its own each time, as the end-to-end run opens fresh copies.
    state.PauseTiming();
    const fs::path user_file = scratch() / ("open-" + std::to_string(++copy) + ".pdf");
    fs::copy_file(file, user_file, fs::copy_options::overwrite_existing);
    state.ResumeTiming();

    auto opened = backend.call("open_document", {{"path", user_file.string()}, {"password", nullptr}});
    if (!opened.ok) {
      state.SkipWithError(opened.json.c_str());
      return;
    }
    const auto handle = nlohmann::json::parse(opened.json).at("handle").get<std::uint64_t>();
    auto page = backend.engine().request_render_cached(handle, 0, kViewWidth);
    if (!page) {
      state.SkipWithError(page.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize((*page)->pixels.data());

    state.PauseTiming();
    backend.call("close_document", {{"handle", handle}});
    fs::remove(user_file);
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(pages) + " pages, page 0 at " + std::to_string(kViewWidth) + " px");
}
BENCHMARK(BM_OpenAndRenderFirstPage)
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_scratch();
  return 0;
}
