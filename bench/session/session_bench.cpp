// One page edit through the whole session (snapshot, ModDate stamp, rotation, incremental save,
// atomic working-copy write, reload into the model and the engine) on a 2,000-page document,
// beside qpdf rotating the same page of the same file in the same run; then each step alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/util/dates.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vellum;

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
  if (bench::time_command(argv) < 0) std::fprintf(stderr, "qpdf could not make %s\n", out.c_str());
  return out;
}

std::shared_ptr<const engine::PdfEngine> shared_engine() {
  static const std::shared_ptr<const engine::PdfEngine> shared = [] {
    std::optional<fs::path> folder;
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env)
      folder = fs::path(env);
    else
      folder = engine::locate_pdfium_folder();
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) {
      std::fprintf(stderr, "%s\n", spawned.error().message().c_str());
      std::exit(1);
    }
    auto* handle = new engine::EngineHandle(std::move(*spawned));
    return std::shared_ptr<const engine::PdfEngine>(handle, [](const engine::PdfEngine*) {});
  }();
  return shared;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int repetitions() { return bench::short_mode() ? 1 : 3; }

template <typename F>
double best_of(F&& run) {
  double best = -1;
  for (int i = 0; i < repetitions(); ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    double t = seconds_since(start);
    if (best < 0 || t < best) best = t;
  }
  return best;
}

void report_step(const char* step, double seconds) {
  std::printf("step %-28s %.4f s\n", step, seconds);
  std::fflush(stdout);
}

// The steps of the sequence one by one, on the session's own pieces.
void time_steps(const fs::path& file, const engine::PdfEngine& engine) {
  session::DiskFileStore store;
  fs::path working = scratch() / "steps.pdf";
  fs::copy_file(file, working, fs::copy_options::overwrite_existing);
  auto loaded = doc::doc_load(*store.read_file(working));
  if (!loaded) return;
  doc::DocModel model = std::move(*loaded);

  session::Bytes snapshot;
  report_step("snapshot read", best_of([&] { snapshot = *store.read_file(working); }));
  report_step("ModDate stamp", best_of([&] {
                pdf::Dictionary info = doc::doc_info_dict(model);
                info.set("ModDate", pdf::Object::literal(util::pdf_date_from_unix(
                                        static_cast<std::int64_t>(util::unix_now()))));
                doc::doc_set_info_dict(model, std::move(info));
              }));
  report_step("rotate page 1", best_of([&] { (void)doc::doc_rotate_page(model, 0, 90); }));
  pdf::Bytes saved;
  report_step("incremental save", best_of([&] {
                (void)doc::doc_rotate_page(model, 0, 90);  // something to save each round
                saved = *doc::doc_save_incremental(model);
              }));
  report_step("atomic working-copy write", best_of([&] { (void)store.write_file(working, saved); }));
  report_step("reload: model", best_of([&] { benchmark::DoNotOptimize(doc::doc_load(saved)); }));
  report_step("reload: engine open", best_of([&] {
                auto handle = engine.open_bytes(saved);
                if (handle) engine.release_document(*handle);
              }));
}

void BM_RotateOnePageThroughTheSession(benchmark::State& state) {
  const int pages = bench::short_mode() ? 20 : 2000;
  fs::path file = pages_file(pages);
  fs::path user_file = scratch() / "user.pdf";
  fs::copy_file(file, user_file, fs::copy_options::overwrite_existing);
  session::SessionState session(shared_engine(), std::make_unique<session::DiskFileStore>(), scratch());
  auto opened = session::session_open(session, user_file);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  session::Handle handle = opened->handle;
  double ours = -1;
  for (auto _ : state) {
    ours = best_of([&] {
      auto rotated = session::session_rotate_page(session, handle, 0, 90);
      if (rotated) handle = rotated->handle;
    });
  }
  session::session_close(session, handle);
  double qpdf = -1;
  for (int i = 0; i < repetitions(); ++i) {
    double t = bench::time_command({"qpdf", "--compress-streams=n", "--decode-level=none", "--rotate=+90:1",
                                    file.string(), (scratch() / "qpdf-out.pdf").string()});
    if (t >= 0 && (qpdf < 0 || t < qpdf)) qpdf = t;
  }
  bench::report_ratio("rotate one page of " + std::to_string(pages) + " pages through the edit sequence", ours,
                      "qpdf --rotate", qpdf);
  time_steps(file, *shared_engine());
}
BENCHMARK(BM_RotateOnePageThroughTheSession)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
