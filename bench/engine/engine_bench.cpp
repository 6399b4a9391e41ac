// The engine's hot paths beside independent tools on the same input in the same run:
// rendering pages at 1,000 px (pdftoppm, mutool draw), a cached re-render through
// request_render_cached, and searching a 1,000-page text document (pdftotext | grep -c).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
using vellum::engine::DocumentHandle;
using vellum::engine::EngineHandle;

constexpr std::uint32_t kWidth = 1000;
const char* kSource = "tables-columns/pdfjs-tracemonkey.pdf";  // 14 text pages with figures
constexpr int kSourcePages = 14;

fs::path corpus_dir() {
  if (const char* env = std::getenv("VELLUM_CORPUS_DIR"); env && *env) return env;
  return VELLUM_DEFAULT_CORPUS_DIR;
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vellum-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// A file of page_count pages cut from the source file, made with qpdf.
fs::path pages_file(int page_count) {
  fs::path out = scratch() / ("pages-" + std::to_string(page_count) + ".pdf");
  if (fs::exists(out)) return out;
  std::string source = (corpus_dir() / kSource).string();
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  for (int left = page_count; left > 0; left -= kSourcePages) {
    argv.push_back(source);
    argv.push_back("1-" + std::to_string(std::min(left, kSourcePages)));
  }
  argv.push_back("--");
  argv.push_back(out.string());
  if (vellum::bench::time_command(argv) < 0) std::fprintf(stderr, "qpdf could not make %s\n", out.c_str());
  return out;
}

const EngineHandle& engine() {
  static const EngineHandle* handle = [] {
    std::optional<fs::path> folder;
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env)
      folder = fs::path(env);
    else
      folder = vellum::engine::locate_pdfium_folder();
    auto spawned = vellum::engine::spawn_engine_thread(folder);
    if (!spawned) {
      std::fprintf(stderr, "%s\n", spawned.error().message().c_str());
      std::exit(1);
    }
    return new EngineHandle(std::move(*spawned));
  }();
  return *handle;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Full runs take the best of three, since the machine is shared; short runs one.
int repetitions() { return vellum::bench::short_mode() ? 1 : 3; }

double best_time_command(const std::vector<std::string>& argv) {
  double best = -1;
  for (int i = 0; i < repetitions(); ++i) {
    double t = vellum::bench::time_command(argv);
    if (t >= 0 && (best < 0 || t < best)) best = t;
  }
  return best;
}

void BM_RenderPagesAt1000(benchmark::State& state) {
  const int pages = vellum::bench::short_mode() ? 10 : 100;
  fs::path file = pages_file(pages);
  auto handle = engine().open_path(file);
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  auto sizes = engine().page_sizes(*handle);
  double ours = -1;
  for (auto _ : state) {
    for (int round = 0; round < repetitions(); ++round) {
      auto start = std::chrono::steady_clock::now();
      for (int page = 0; page < pages; ++page) {
        auto bitmap = engine().render_page_uncached(*handle, static_cast<std::uint32_t>(page), kWidth);
        benchmark::DoNotOptimize(bitmap);
      }
      double t = seconds_since(start);
      if (ours < 0 || t < ours) ours = t;
    }
  }
  engine().release_document(*handle);
  state.counters["pages_per_second"] = pages / ours;
  // The same pixel size for the peers: pdftoppm by resolution, mutool by width.
  double dpi = sizes && !sizes->empty() ? kWidth * 72.0 / (*sizes)[0].width : 100.0;
  std::string dpi_text = std::to_string(static_cast<int>(std::lround(dpi)));
  double poppler = best_time_command(
      {"pdftoppm", "-r", dpi_text, file.string(), (scratch() / "poppler").string()});
  double mutool = best_time_command(
      {"mutool", "draw", "-q", "-w", std::to_string(kWidth), "-o", (scratch() / "mutool-%d.pam").string(),
       file.string()});
  vellum::bench::report_ratio("render " + std::to_string(pages) + " pages at 1000 px", ours, "pdftoppm", poppler);
  vellum::bench::report_ratio("render " + std::to_string(pages) + " pages at 1000 px", ours, "mutool draw", mutool);
  for (const auto& entry : fs::directory_iterator(scratch()))
    if (entry.path().extension() != ".pdf") fs::remove(entry.path());
}
BENCHMARK(BM_RenderPagesAt1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tile scheme's path: the same page at the same width again, answered from the cache as a
// shared bitmap without a copy. Goal: under 1 ms.
void BM_CachedRerenderAt1000(benchmark::State& state) {
  auto handle = engine().open_path(pages_file(vellum::bench::short_mode() ? 10 : 100));
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  auto first = engine().request_render_cached(*handle, 0, kWidth);
  if (!first) {
    state.SkipWithError(first.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto bitmap = engine().request_render_cached(*handle, 0, kWidth);
    benchmark::DoNotOptimize(bitmap);
  }
  engine().release_document(*handle);
}
BENCHMARK(BM_CachedRerenderAt1000)->Unit(benchmark::kMicrosecond);

void BM_SearchTextDocument(benchmark::State& state) {
  const int pages = vellum::bench::short_mode() ? 50 : 1000;
  fs::path file = pages_file(pages);
  auto handle = engine().open_path(file);
  if (!handle) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  double ours = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto found = engine().search_text(*handle, "trace", false, false, static_cast<std::size_t>(-1));
    ours = seconds_since(start);
    hits = found ? found->size() : 0;
  }
  engine().release_document(*handle);
  state.counters["hits"] = static_cast<double>(hits);
  double peer = vellum::bench::time_command(
      {"sh", "-c", "pdftotext -q \"$1\" - | grep -c -i trace", "sh", file.string()});
  vellum::bench::report_ratio("search " + std::to_string(pages) + " pages", ours, "pdftotext | grep -c", peer);
}
BENCHMARK(BM_SearchTextDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
