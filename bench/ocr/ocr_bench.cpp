// Back-end OCR (what ocr_document_cmd runs: every page rendered at 200 dpi, recognised by the
// installed Tesseract, the text layer written and committed) per page of the scanned corpus
// files, beside ocrmypdf (--jobs 1 --output-type pdf --optimize 0 -l eng) and beside bare
// Tesseract (pdftoppm -r 200, then tesseract on each page image) on the same files in the same
// run. Every Tesseract runs with OMP_THREAD_LIMIT=1, as its threads only contend on a shared
// machine. Goals: at most 1.0 x ocrmypdf per page, within 1.15 x bare Tesseract.
//
// Then the web view's OCR of the same files beside the back end's: the real application under
// Xvfb, its OCR entry pressed (webview_ocr.mjs), timed to the written layer, on its first run
// (workers made, engine and model loaded) and on a second one, on the clock and in processor
// time: the web view's workers and compiler threads against the Tesseract processes, and both
// of the application's processes against the back end's process with its Tesseracts. Goal: at
// most 2 x the back end per page. The application must be built with the test hooks
// (VELLUM_TEST_HOOKS); VELLUM_BENCH_APP names another build to time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/services/ocr.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string label;
  fs::path path;
  int pages = 0;
};

std::vector<Input> inputs;

std::shared_ptr<const vellum::engine::PdfEngine> engine() {
  // The run's one engine, never destroyed.
  static const std::shared_ptr<const vellum::engine::PdfEngine> shared(&vellum::bench::shared_engine(),
                                                                       [](const vellum::engine::PdfEngine*) {});
  return shared;
}

vellum::session::SessionState& state() {
  static vellum::session::SessionState session(engine(), std::make_unique<vellum::session::DiskFileStore>(),
                                               vellum::bench::scratch());
  return session;
}

// Opens a fresh copy, recognises every page and commits; closes it again.
void ocr_document(const Input& input) {
  auto opened = vellum::session::session_open(state(), input.path);
  if (!opened) std::abort();
  auto done = vellum::services::ocr_document(state(), opened->handle);
  if (!done) {
    std::fprintf(stderr, "ocr of %s failed: %s\n", input.label.c_str(), done.error().message().c_str());
    std::abort();
  }
  vellum::session::session_close(state(), done->handle);
}

void BM_OcrDocument(benchmark::State& s, std::size_t index) {
  for (auto _ : s) ocr_document(inputs[index]);
  s.counters["pages"] = inputs[index].pages;
}

// pdftoppm at 200 dpi, then tesseract page by page, as the command hands it each bitmap.
double bare_tesseract(const Input& input, int index) {
  const fs::path dir = vellum::bench::scratch() / ("bare-" + std::to_string(index));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto start = std::chrono::steady_clock::now();
  if (vellum::bench::time_command({"pdftoppm", "-r", "200", "-png", input.path.string(), (dir / "page").string()}) < 0)
    return -1;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".png") continue;
    if (vellum::bench::time_command({"tesseract", entry.path().string(), (dir / entry.path().stem()).string(), "-l",
                                     "eng", "--psm", "1", "tsv"}) < 0)
      return -1;
  }
  return vellum::bench::seconds_since(start);
}

// A number written after `key` in a line of JSON; -1 when there is none.
double number_after(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1;
  double value = -1;
  const char* begin = text.data() + at + key.size();
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? value : -1;
}

struct WebViewOcr {
  double cold = -1;  // seconds for the whole file, the workers made and the model loaded
  double warm = -1;  // the same again, the workers kept
  // Processor seconds of each of the two: the web process (the OCR workers, the compiler threads,
  // the page's drawing), the application's process (the page renders, the layer written), and the
  // web process's worker and compiler threads alone (the recognition).
  double cold_cpu = -1;
  double warm_cpu = -1;
  double cold_app_cpu = -1;
  double warm_app_cpu = -1;
  double cold_engine_cpu = -1;
  double warm_engine_cpu = -1;
};

// The web view's OCR of one file in the real application, when it is built.
WebViewOcr webview_ocr(const Input& input) {
  // VELLUM_BENCH_APP times another build of the application (one built before a change, say).
  const char* other = std::getenv("VELLUM_BENCH_APP");
  const std::string app = other && *other ? other : VELLUM_APP_PROGRAM;
  if (app.empty() || !fs::exists(app)) return {};
  const auto run =
      vellum::bench::run_process({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--", "node",
                                  VELLUM_WEBVIEW_OCR_SCRIPT, app, input.path.string(), std::to_string(input.pages)});
  if (!run.ok) return {};
  return {number_after(run.output, "\"cold\":"),          number_after(run.output, "\"warm\":"),
          number_after(run.output, "\"coldCpu\":"),       number_after(run.output, "\"warmCpu\":"),
          number_after(run.output, "\"coldAppCpu\":"),    number_after(run.output, "\"warmAppCpu\":"),
          number_after(run.output, "\"coldEngineCpu\":"), number_after(run.output, "\"warmEngineCpu\":")};
}

// Processor seconds (user and system) of this process, or of the children it waited for.
double processor_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void report(int runs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    const double pages = input.pages;
    const double ours = vellum::bench::best_seconds(runs, [&] { ocr_document(input); }) / pages;
    const fs::path out = vellum::bench::scratch() / ("ocrmypdf-" + std::to_string(i) + ".pdf");
    const double ocrmypdf =
        vellum::bench::best_command(runs, {"ocrmypdf", "--jobs", "1", "--output-type", "pdf", "--optimize", "0", "-l",
                                           "eng", "--quiet", input.path.string(), out.string()});
    vellum::bench::report_ratio("ocr per page, " + input.label, ours, "ocrmypdf",
                                ocrmypdf < 0 ? ocrmypdf : ocrmypdf / pages);
    double bare = -1;
    for (int r = 0; r < runs; ++r) {
      const double t = bare_tesseract(input, static_cast<int>(i));
      if (t > 0 && (bare < 0 || t < bare)) bare = t;
    }
    vellum::bench::report_ratio("ocr per page, " + input.label, ours, "pdftoppm + tesseract",
                                bare < 0 ? bare : bare / pages);
    // The back end's processor time: its Tesseracts' alone (the children), and everything (this
    // process too: the renders, the layer written and committed).
    const double self_before = processor_seconds(RUSAGE_SELF);
    const double children_before = processor_seconds(RUSAGE_CHILDREN);
    ocr_document(input);
    const double tesseract_cpu = (processor_seconds(RUSAGE_CHILDREN) - children_before) / pages;
    const double ours_cpu = (processor_seconds(RUSAGE_SELF) - self_before) / pages + tesseract_cpu;
    const WebViewOcr web = webview_ocr(input);
    if (web.cold < 0) {
      std::printf(
          "web-view ocr per page, %s: did not run (needs the application built with the test hooks, node, xvfb-run)\n",
          input.label.c_str());
    } else {
      vellum::bench::report_ratio("web-view ocr per page (first run), " + input.label, web.cold / pages, "back end",
                                  ours);
      vellum::bench::report_ratio("web-view ocr per page (second run), " + input.label, web.warm / pages, "back end",
                                  ours);
      // The recognition: the web view's workers and compiler threads against the Tesseract processes.
      vellum::bench::report_ratio("web-view ocr recognition processor time per page (first run), " + input.label,
                                  web.cold_engine_cpu / pages, "tesseract", tesseract_cpu);
      vellum::bench::report_ratio("web-view ocr recognition processor time per page (second run), " + input.label,
                                  web.warm_engine_cpu / pages, "tesseract", tesseract_cpu);
      // Everything: both processes of the application against the back end's process and its
      // Tesseracts (the web side also draws the window meanwhile).
      vellum::bench::report_ratio("web-view ocr processor time per page (first run), " + input.label,
                                  (web.cold_cpu + web.cold_app_cpu) / pages, "back end", ours_cpu);
      vellum::bench::report_ratio("web-view ocr processor time per page (second run), " + input.label,
                                  (web.warm_cpu + web.warm_app_cpu) / pages, "back end", ours_cpu);
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  const fs::path scanned = vellum::bench::corpus_dir() / "scanned";
  const std::vector<std::pair<std::string, int>> files =
      vellum::bench::short_mode()
          ? std::vector<std::pair<std::string, int>>{{"pikepdf-congress.pdf", 1}}
          : std::vector<std::pair<std::string, int>>{{"pikepdf-congress.pdf", 1}, {"ocrmypdf-c02-22.pdf", 1},
                                                     {"ocrmypdf-ccitt.pdf", 1},   {"ocrmypdf-jbig2.pdf", 1},
                                                     {"ocrmypdf-2400dpi.pdf", 1}, {"ocrmypdf-multipage.pdf", 6}};
  for (const auto& [name, pages] : files) {
    // A copy, so nothing is ever written beside the corpus.
    const fs::path copy = vellum::bench::scratch() / name;
    if (!fs::exists(scanned / name)) continue;
    fs::copy_file(scanned / name, copy, fs::copy_options::overwrite_existing);
    inputs.push_back({"scanned/" + name, copy, pages});
  }
  for (std::size_t i = 0; i < inputs.size(); ++i)
    benchmark::RegisterBenchmark(("OcrDocument/" + inputs[i].label).c_str(), BM_OcrDocument, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(vellum::bench::repetitions(3));
  vellum::bench::remove_scratch();
  return 0;
}
